// PLACEHOLDER: replaced by its owner; exists so the tree links meanwhile.
#include "model/model.h"
namespace dravik {
void Model::readmeshfromfile(const char*, const char*) {}
bool Model::readMeshDetails(const char*, int) { return false; }
std::string withBasePath(const std::string& basePath, const char* path) { return basePath + path; }
}  // namespace dravik
