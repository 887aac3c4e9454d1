// What the keys F3, F4 and F8 and the control panel's buttons do to the scene: load a model into
// the slot in focus, an animation onto the model in focus, a texture onto one of its meshes, a
// camera animation; add and remove model slots and lights; choose the light and scene colours.
//
// Every choice goes through chooseFileFor or chooseColorFor, which mark that a chooser was shown,
// so the Escape that closes a chooser does not also end the viewer. Nothing here needs Qt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace dravik {

class Model;
class Platform;
struct ModelEnvironment;
struct SceneSettings;
struct ViewerState;

// The last path chosen with each kind of load; before the first choice, the scene's base path.
// The colour chooser's 16 custom colours (0x00RRGGBB) are kept with them, for the whole run.
struct RememberedPaths {
  std::optional<std::string> model, animation, texture, cameraAnimation;
  std::array<uint32_t, 16> customColors{};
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

// Each acts only when the slot in focus holds a model (else refused); cancelling changes nothing
// (cancelled). The result is the chosen file's: ok when it was loaded, else why not.
// Replaces the model in the slot in focus by the chosen file, without animation
// (placeModelInFocus); a file that cannot be read is refused with a box and changes nothing.
Result<> loadModelAction(LoadTargets& targets);
// Replaces the animation of the model in focus; the result is loadAnimation's.
Result<> loadAnimationAction(LoadTargets& targets);
// Loads the chosen texture's material onto mesh `mesh` of the model in slot `slot`. An image
// that cannot be decoded is refused with a box.
Result<> loadTextureAction(LoadTargets& targets, int mesh, int slot);

// Replaces the camera animation: the camera model gets the chosen file, placed at the scene's
// camera position, camAnimLoaded becomes true and camAnimName the chosen path; the result is
// loadCameraAnimation's. Cancelling changes nothing.
Result<> loadCameraAnimationAction(LoadTargets& targets, Model& camera);

// Appends an empty slot holding a new, empty model and puts the focus on it. Returns its index.
// The panel then opens the model chooser for it (loadModelAction).
int addModelSlotAction(LoadTargets& targets, ModelEnvironment& environment);
// Removes the slot in focus with its model; later slots move down. The focus stays on the same
// index, or on the new last slot (0 when none is left). False when there was nothing to remove.
bool removeModelSlotAction(LoadTargets& targets);
// Appends a light with the default values and selects it. Returns its index.
int addLightAction(LoadTargets& targets);
// Removes the selected light; later lights move down and the selection is kept in range (0 when
// none is left). False when there was nothing to remove.
bool removeLightAction(LoadTargets& targets);

// Reads the model file `path` into a model of its own and puts it into the slot in focus, in its
// bind pose where the old model stood, or into a new first slot when the scene has none. A scene
// without a base path takes the model's (findModelBase), a scene without lights the default
// light, and a model that is alone in the view is framed by the orbit camera. A file that cannot
// be read, or holds no mesh, leaves everything as it was; `message` says why, and the status is
// the reader's when it refused the file (refused for a file without a mesh or no slot in focus).
Result<> placeModelInFocus(LoadTargets& targets, ModelEnvironment& environment,
                           const std::string& path);

// "Cannot read PATH: why." for a model file the reader refused (with its reason), or one it read
// that holds no mesh to show (`result` ok).
std::string cannotReadText(const std::string& path, const Result<>& result);

// What a drop of files on the window loaded.
enum class DropKind {
  nothing,    // the drop failed; the result's status and message say why
  model,      // a model file now fills the slot in focus (a new slot in an empty scene)
  animation,  // an animation now plays on the model in focus
};

// Handles files dropped on the window. One model file (.md5mesh, .obj, .ase, .lwo, .gltf, .glb, any case)
// replaces the model in the slot in focus, without animation, as the load-model action does; in
// a scene without slots it opens in a new slot, framed by the orbit camera. One .md5anim replaces
// the animation of the model in focus. A file that cannot be read, a folder, several files at
// once, a missing file or a file of another kind is refused with a message and leaves the scene
// as it was: the old model or animation stays. The caller shows the message. The status of a
// refusal is the reader's for a file it could not read, notFound for a missing file, refused
// otherwise.
Result<DropKind> dropFilesAction(LoadTargets& targets, ModelEnvironment& environment,
                                 const std::vector<std::string>& paths);

// The colour chooser on three floats r, g, b in [0, 1] (a fourth is left alone). chooserShown is
// set afterwards, confirmed or not. True when a colour was chosen.
bool chooseColorFor(LoadTargets& targets, float* rgb);

enum class ColorChoice { LightDiffuse, LightSpecular, Ambient, Background };
// Chooses one of the scene's colours: the selected light's diffuse or specular colour (nothing
// happens without a selected light), the ambient or the background colour; the next frame
// shows it.
bool chooseColorAction(LoadTargets& targets, ColorChoice which);

// The chooser's colour form 0x00RRGGBB: each component x 255, truncated; back as byte / 255.
uint32_t packChooserColor(const float* rgb);
void unpackChooserColor(uint32_t packed, float* rgb);

// The control panel as the main loop sees it. The desktop platform builds one; headless runs
// have none.
class PanelLink {
 public:
  virtual ~PanelLink() = default;
  // Puts the focus model and the selected light that the panel shows into ViewerState; called
  // before the keys of a frame.
  virtual void takeFocus() = 0;
  // Shows the records again in every control; called every frame.
  virtual void refreshPanel() = 0;
  // Fills the Model tab's list of model files; called once at start-up.
  virtual void fillModelList() = 0;
};

}  // namespace dravik
