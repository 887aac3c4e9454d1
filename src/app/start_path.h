// What the viewer opens at start-up: the scene of the working folder, a scene named on the command
// line, a single model in a scene made for it, or the model chooser of a game folder.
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
  // GameFolder: a .pk4 archive was named; the model chooser opens in the folder holding it,
  // which becomes the base path (so the archives there serve textures and materials).
  enum Kind { WorkingFolderScene, SceneFile, SingleModel, GameFolder, Error };
  Kind kind = WorkingFolderScene;
  // SceneFile: the scene file's folder, where its relative names are found and the log and
  // screenshots go. WorkingFolderScene: the folder whose scene.txt is read, empty for the working
  // directory. SingleModel: where relative names are found, empty (as planStart leaves it) for the
  // working directory.
  std::string sceneFolder;
  std::string sceneFile;    // SceneFile: the scene file itself
  std::string model;        // SingleModel: absolute file name
  std::string animation;    // SingleModel: absolute, or empty for none
  std::string basePath;     // SingleModel, GameFolder: ends in '/'
  bool baseGiven = false;   // SingleModel: basePath came from --base
  bool baseFound = false;   // SingleModel: basePath is a folder above the model holding its materials
  std::string error;        // Error: what to tell the user
};

// A model file names its model; an .md5anim names the mesh of its own name beside it (any case),
// which it then plays on, and is refused with the name of that mesh when there is none.
StartPlan planStart(const StartOptions& options);

// The base path for a model opened by its path alone: the nearest folder, from the model's own
// upwards, under which the folder part of one of its material names exists (so
// "models/demo/skin" picks the folder holding models/), else the model's own folder. Ends in
// '/'. Only MD5 meshes name their materials that way; other models get their own folder.
struct ModelBase {
  std::string folder;
  bool holdsMaterials = false;  // false: the model's own folder, as nothing above matched
};
ModelBase findModelBase(const std::string& modelFile);

// Writes the log line that says which base path a model opened by path uses, and why.
void logModelBase(Log& log, const std::string& model, const std::string& base, bool given,
                  bool found);

// The folder for files the viewer keeps when no scene folder is open: $XDG_STATE_HOME/dravik,
// else ~/.local/state/dravik, made when missing. Empty when there is none to be had.
std::string userStateFolder();

// True for the model extensions the loader reads (any case).
bool isModelFile(const std::string& path);

// A scene holding the plan's model in one slot at the origin, one white light above and in front
// of it, ambient 0.2. The light is placed once the model is loaded (frameModel). The base path's
// line goes to `log`.
void buildModelScene(SceneSettings& scene, const StartPlan& plan, Log& log);

// Places the orbit camera in front of the model, looking at the middle of its bounds from so far
// that their picture fills most of the view's smaller side (the render size in `state` gives the
// view's shape). False when the model has no vertices.
bool frameCamera(ViewerState& state, const Model& model);

// frameCamera, and the scene's first light above and in front of the bounds, sized to reach
// them. False when the model has no vertices.
bool frameModel(ViewerState& state, SceneSettings& scene, const Model& model);

}  // namespace dravik
