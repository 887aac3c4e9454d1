// PLACEHOLDER: replaced by its owner; exists so the tree links meanwhile.
#include "model/model.h"
namespace dravik {
void Model::readAse(const char*) {}
}  // namespace dravik
