// What the viewer opens at start-up: the scene of the working folder, a scene named on the command
// line, or a single model in a scene made for it.
//
// planStart turns the command line's PATH, --anim and --base into a plan, or into the message that
// says why it cannot be opened. The model scene and the camera that frames it are built here so
// the viewer, dravik-render and the tests share them.
#pragma once

#include <string>

#include "model/model.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

struct StartOptions {
  std::string path;       // empty: the working folder's scene.txt
  std::string animation;  // --anim
  std::string basePath;   // --base
};

struct StartPlan {
  enum Kind { WorkingFolderScene, SceneFile, SingleModel, Error };
  Kind kind = WorkingFolderScene;
  std::string sceneFolder;  // SceneFile: the folder to work in (its scene.txt is read)
  std::string sceneFile;    // SceneFile: the scene file itself
  std::string model;        // SingleModel: absolute file name
  std::string animation;    // SingleModel: absolute, or empty for none
  std::string basePath;     // SingleModel: ends in '/'
  std::string error;        // Error: what to tell the user
};

StartPlan planStart(const StartOptions& options);

// True for the model extensions the loader reads (any case).
bool isModelFile(const std::string& path);

// A scene holding the plan's model in one slot at the origin, one white light above and in front
// of it, ambient 0.2. The light is placed once the model is loaded (frameModel).
void buildModelScene(SceneSettings& scene, const StartPlan& plan);

// Places the orbit camera so the model's bounds fill most of the view, and the scene's first
// light above and in front of them, sized to reach them. False when the model has no vertices.
bool frameModel(ViewerState& state, SceneSettings& scene, const Model& model);

}  // namespace dravik
