// PLACEHOLDER: replaced by its owner; exists so the tree links meanwhile.
#include "model/model.h"
namespace dravik {
void Model::skinPositions(int) {}
bool Model::sameVertex(int, int, int) const { return false; }
void Model::makeClones(int) {}
void Model::buildEdges(int) {}
}  // namespace dravik
