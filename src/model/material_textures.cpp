// PLACEHOLDER: replaced by its owner; exists so the tree links meanwhile.
#include "model/model.h"
namespace dravik {
void Model::loadMaterialTextures(const char*, int) {}
void Model::browseForTexture(const char*, int) {}
}  // namespace dravik
