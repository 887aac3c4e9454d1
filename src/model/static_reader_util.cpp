#include "model/static_reader_util.h"

#include "base/log.h"
#include "base/paths.h"
#include "model/model.h"

namespace dravik {

std::string fileDirectory(const std::string& fileName) {
  size_t last = fileName.find_last_of("/\\:");
  return last == std::string::npos ? std::string() : fileName.substr(0, last + 1);
}

Result<> readModelFile(const char* fileName, std::string& contents, const std::string& folder) {
  if (readWholeFile(fileName, contents, folder)) return Result<>::made({}, fileName);
  if (fileExists(fileName, folder))  // found, but it could not be held (readWholeFile said so)
    return Result<>::failed(Status::outOfMemory, fileName, "the file could not be read");
  logText("cannot open file: ");
  logText(fileName);
  logText("\n");
  return Result<>::failed(Status::notFound, fileName, "no regular file of that name");
}

void dropUnfinishedMeshes(Model& model) {
  for (Mesh& m : model.meshes) {
    if (m.skinnable) continue;
    m.triangles.clear();
    m.faceCorners.clear();
    m.vertices.clear();
    m.vertexCount = 0;
  }
}

}  // namespace dravik
