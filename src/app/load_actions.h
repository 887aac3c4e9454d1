// The file choices that load into the scene: a model into the slot in focus, an animation onto
// the model in focus, a texture onto one of its meshes. The keys F3, F4 and F8 use them, and the
// control panel's buttons will.
//
// Every choice goes through chooseFileFor, which marks that a chooser was shown, so the Escape
// that closes a chooser does not also end the viewer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dravik {

class Model;
class Platform;
struct SceneSettings;
struct ViewerState;

// The last path chosen with each kind of load; before the first choice, the scene's base path.
struct RememberedPaths {
  std::optional<std::string> model, animation, texture;
};

struct LoadTargets {
  ViewerState& state;
  SceneSettings& scene;
  Platform& platform;
  RememberedPaths& paths;
};

// The open-file chooser: sets chooserShown, then asks the platform. Nothing when cancelled.
std::optional<std::string> chooseFileFor(LoadTargets& targets, const std::string& title,
                                         const std::string& initialPath,
                                         const std::vector<std::string>& filters);

// The model of slot `slot`, or null when the slot is no valid slot or holds no model.
Model* slotModel(SceneSettings& scene, int slot);

// Each acts only when the slot in focus holds a model; cancelling changes nothing. They return
// whether a file was chosen and loaded.
// Replaces the model in the slot in focus by the chosen file, without animation.
bool loadModelAction(LoadTargets& targets);
// Replaces the animation of the model in focus.
bool loadAnimationAction(LoadTargets& targets);
// Loads the chosen texture's material onto mesh `mesh` of the model in slot `slot`.
bool loadTextureAction(LoadTargets& targets, int mesh, int slot);

}  // namespace dravik
