// PLACEHOLDER: replaced by its owner; exists so the tree links meanwhile.
#include "model/model.h"
namespace dravik {
void Model::loadAnimation(const char*) {}
}  // namespace dravik
