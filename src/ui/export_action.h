// "Export glTF..." on the Scene page: the model in focus, with its animation, written through the
// same exporter as dravik-convert.
#pragma once

#include "app/load_actions.h"

namespace dravik {

// Asks for a file name (a save chooser; a name without ".glb" or ".gltf" gets ".glb") and writes
// the model in focus there with the slot's animation. Says in a box what was written, or why
// nothing was: no model in focus, a model the exporter cannot use, a file that cannot be written.
// Cancelling does nothing. Returns whether a file was written.
bool exportModelInFocusAction(LoadTargets& targets);

}  // namespace dravik
