// The picture dravik-thumbnailer makes of a model: framed in a three-quarter view from above, lit
// by one light with bump and specular, on a transparent background.
//
// renderThumbnail loads the model as `dravik MODEL` would (base path, textures), with nobody to
// ask: the missing-texture question and the texture chooser are never offered, and what the
// loader logs stays in memory. A file the readers had to mend (indices outside its own lists)
// or that leaves nothing to see gives no picture.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dravik {

class Model;
struct ModelPose;
struct SceneSettings;
struct ViewerState;

// The three-quarter view: turned this far about the up axis and looking down this far.
constexpr float kThumbnailYaw = 40.0f;
constexpr float kThumbnailPitch = 30.0f;

// Places the orbit camera at `yaw` and `pitch` (degrees) and as close as it can be with every
// vertex of the model's visible meshes at `pose` inside `fill` of the view (the render size in
// `state` gives its shape); moves the scene's first light above the camera's left shoulder, sized
// to light the whole model evenly. False when the model has no vertex to frame.
bool frameModelAt(ViewerState& state, SceneSettings& scene, const Model& model,
                  const ModelPose& pose, float yaw, float pitch, float fill);

struct ThumbnailImage {
  int size = 0;
  std::vector<unsigned char> rgba;  // size x size, top row first; alpha 255 on the model, else 0
  std::string error;                // why there is no picture
  bool ok() const { return size > 0 && error.empty(); }
};

// Renders the model (an .md5anim: the mesh of its name beside it, posed at the animation's
// start) into a `size` x `size` picture on the headless platform. An MD5 mesh is shown in its
// bind pose, whatever animation lies beside it.
ThumbnailImage renderThumbnail(const std::string& input, int size);

}  // namespace dravik
