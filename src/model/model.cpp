/*
 * Manages a model's identity, its environment and its joint and mesh lookups by number. A model
 * borrows the caller's environment or owns a private one, which opens the game folder on demand.
 * Model serials and image stamps draw on one shared counter, so they never coincide.
 */
#include "model/model.h"

#include <atomic>
#include <cstring>

#include "model/animation_data.h"
#include "model/game_folder.h"
#include "model/node_tree.h"

namespace dravik {

// The reference holds until a call made after either path changed; a copy of openedFolder keeps
// the old folder alive longer.
const GameFolder& ModelEnvironment::gameFolder() {
  if (!openedFolder || openedFolderBasePath != basePath || openedFolderSceneFolder != sceneFolder) {
    openedFolder = openGameFolder(basePath, log(), sceneFolder);
    openedFolderBasePath = basePath;
    openedFolderSceneFolder = sceneFolder;
  }
  return *openedFolder;
}

uint64_t newImageStamp() {
  static std::atomic<uint64_t> last{0};
  // The first number is 1, which leaves 0 to mean that no images were ever set.
  return ++last;
}

Model::Model() : ownEnvironment_(std::make_unique<ModelEnvironment>()) {
  env_ = ownEnvironment_.get();
}

Model::Model(ModelEnvironment& env) : env_(&env) {}

// Defined here because unique_ptr needs the types the header only forward-declares to be complete
// when it deletes them.
Model::~Model() = default;

// Placement, splitVertices, specularEnabled and the environment survive.
void Model::unload() {
  renewSerial();
  unloadAnimation();
  nodeTree.reset();
  joints.clear();
  meshes.clear();
  meshes.shrink_to_fit();
  fileName.reset();
}

void Model::unloadAnimation() {
  animation6.reset();
  animation10.reset();
  // A glTF model's own animations stay with its nodes; none plays until one is chosen again.
  if (nodeTree) nodeTree->activeAnimation = -1;
}

const char* Model::jointName(int i) const {
  if (i < 0 || i >= jointCount()) return nullptr;
  return joints[i].name.c_str();
}

int Model::jointParent(int i) const {
  if (i < 0 || i >= jointCount()) return 0;
  return joints[i].parent;
}

uint8_t Model::jointHighlighted(int i) const {
  if (i < 0 || i >= jointCount()) return 0;
  return joints[i].highlighted;
}

void Model::setJointHighlighted(int i, uint8_t b) {
  if (i < 0 || i >= jointCount()) return;
  joints[i].highlighted = b;
}

const char* Model::meshMaterialName(int i) const {
  if (i < 0 || i >= meshCount()) return nullptr;
  return meshes[i].header.materialName.c_str();
}

uint8_t Model::meshVisible(int i) const {
  // An unknown mesh counts as visible, like a new MeshHeader.
  if (i < 0 || i >= meshCount()) return 1;
  return meshes[i].header.visible;
}

void Model::setMeshVisible(int i, uint8_t b) {
  if (i < 0 || i >= meshCount()) return;
  meshes[i].header.visible = b;
}

int Model::findJoint(const char* name) const {
  if (!name) return -1;
  // Among duplicate names the lowest index wins.
  for (int i = 0; i < jointCount(); ++i)
    if (joints[i].name == name) return i;
  return -1;
}

}  // namespace dravik
