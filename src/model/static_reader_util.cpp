/*
 * Gives the model readers file access and cleanup, telling a missing file from an unreadable one
 * by a second look after the read has failed.
 */
#include "model/static_reader_util.h"

#include "base/log.h"
#include "base/paths.h"
#include "model/model.h"

namespace dravik {

std::string fileDirectory(const std::string& fileName) {
  // "models/a.obj" gives "models/"; the separator is kept so that a name can be appended directly.
  size_t last = fileName.find_last_of("/\\:");
  return last == std::string::npos ? std::string() : fileName.substr(0, last + 1);
}

Result<> readModelFile(const char* fileName, std::string& contents, ModelEnvironment& env) {
  const std::string& folder = env.sceneFolder;
  if (readWholeFile(fileName, contents, env.log(), folder)) return Result<>::made({}, fileName);
  if (fileExists(fileName, folder))  // found, but it could not be held (readWholeFile said so)
    return Result<>::failed(Status::outOfMemory, fileName, "the file could not be read");
  env.log().text(std::string("cannot open file: ") + fileName + "\n");
  return Result<>::failed(Status::notFound, fileName, "no regular file of that name");
}

void dropUnfinishedMeshes(Model& model) {
  for (Mesh& m : model.meshes) {
    // Skinnable meshes stay whole; for the others vertexCount must drop to 0 together with the
    // emptied vertex list.
    if (m.skinnable) continue;
    m.triangles.clear();
    m.faceCorners.clear();
    m.vertices.clear();
    m.vertexCount = 0;
  }
}

}  // namespace dravik
