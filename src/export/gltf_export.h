// glTF 2.0 export of loaded models: meshes as the viewer draws them, the skeleton and skin, the
// animations sampled through the viewer's own posing, the materials' images.
//
// The exporter reads Model records that the usual loading code filled (Model::readFile,
// loadAnimation); it reads no file format itself besides the texture images the mesh names, which
// it reads again through the image readers to build the combined normal map as the viewer does.
// No GL, no Qt.
//
// Space: the model's Z-up coordinates are kept in every mesh and joint; one root node turns them
// into glTF's Y-up frame (rotation of -90 degrees about X: (x, y, z) -> (x, z, -y)).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/math.h"
#include "model/model.h"

namespace dravik {

struct GltfOptions {
  int maxInfluences = 0;         // joints kept per vertex, heaviest first; 0 keeps every weight
  double resampleRate = 60.0;    // samples per second between version-6 keys
};

// One model of the export, with the animations to convert for it. The model must be loaded
// (its meshes prepared); the exporter loads each animation into it in turn.
struct GltfModelInput {
  Model* model = nullptr;
  std::string name;                        // the model's node name
  Mat4 placement;                          // where the model stands in the scene (Z-up)
  std::vector<std::string> animations;     // files, each converted to one glTF animation
  std::vector<int> ownAnimations;          // a glTF model's own animations (model/node_tree.h)
};

class GltfDocument;

class GltfExporter {
 public:
  explicit GltfExporter(GltfOptions options = {});
  ~GltfExporter();
  GltfExporter(const GltfExporter&) = delete;
  GltfExporter& operator=(const GltfExporter&) = delete;

  // Adds the model's meshes, skeleton, materials and animations. Returns the index of the
  // model's node, or -1 when the model holds nothing that can be written; `error` says why, and
  // an animation that cannot be read fails the whole model.
  int addModel(GltfModelInput& input, std::string& error);

  // The node of joint `joint` of the model added as `modelNode`, or -1.
  int jointNode(int modelNode, int joint) const;

  // Adds a point light (KHR_lights_punctual) at `position` under `parentNode` (-1: the scene's
  // Y-up root, in model coordinates).
  void addPointLight(const std::string& name, const Vec3& position, const float color[3],
                     float range, int parentNode);

  // Adds the camera animation at `path` (a version-6 camera file): a camera node that follows
  // the view the viewer would show (the selector's cuts included), and its field of view.
  // `placement` places the cameras (the scene's camera position); `jointName`, when not empty
  // and a camera of the file, is followed instead of the selector's choice. False with `error`
  // when no camera animation can be read. A relative `path` is found under `folder` (the
  // working directory when empty).
  bool addCameraAnimation(const std::string& path, const Mat4& placement,
                          const std::string& jointName, std::string& error,
                          const std::string& folder = {});

  // Writes the document: one .glb file, or a .gltf file with its .bin and images beside it.
  // Every file is written under a temporary name first and renamed when all were written, so a
  // failure leaves nothing behind. False with `error` when anything could not be written.
  bool write(const std::string& path, std::string& error);

  // What the export noticed (missing images, dropped weights): one line each, for the user.
  const std::vector<std::string>& notes() const;

 private:
  std::unique_ptr<GltfDocument> doc_;
};

}  // namespace dravik
