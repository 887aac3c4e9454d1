#include "model/static_reader_util.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/paths.h"
#include "model/model.h"

namespace dravik {

const char* findKeyword(const char* line, const char* key) {
  if (!line || !key || !*key) return line;
  if (const char* found = std::strstr(line, key)) return found;
  size_t n = std::strlen(key);
  if (key[n - 1] != ' ') return nullptr;
  char buffer[64];
  std::string longKey;
  char* tabbed = buffer;
  if (n >= sizeof buffer) {
    longKey = key;
    tabbed = longKey.data();
  } else {
    std::memcpy(buffer, key, n + 1);
  }
  tabbed[n - 1] = '\t';
  return std::strstr(line, tabbed);
}

std::string secondToken(const char* line, const char* separators, const char** rest) {
  static const char kEmpty[] = "";
  if (rest) *rest = kEmpty;
  const char* p = line;
  for (int token = 0; token < 2; ++token) {
    p += std::strspn(p, separators);
    if (!*p) return {};
    size_t length = std::strcspn(p, separators);
    if (token == 1) {
      if (rest) *rest = p + length;
      return std::string(p, length);
    }
    p += length;
  }
  return {};
}

int parseFloatList(const char* text, float* values, int count) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    float value = std::strtof(p, &end);
    if (end == p) return i;
    values[i] = value;
    p = end;
  }
  return count;
}

std::string fileDirectory(const std::string& fileName) {
  size_t last = fileName.find_last_of("/\\:");
  return last == std::string::npos ? std::string() : fileName.substr(0, last + 1);
}

bool meshHasAnyTexture(const Model& model, int mesh) {
  const Mesh& m = model.meshes[mesh];
  return m.hasDiffuse || m.hasSpecular || m.hasHeight || m.hasLocalNormals;
}

void loadTexturesOrAsk(Model& model, const std::string& name, int mesh) {
  model.loadMaterialTextures(name.c_str(), mesh);
  if (meshHasAnyTexture(model, mesh)) return;
  std::string based = withBasePath(model.environment().basePath, name.c_str());
  model.loadMaterialTextures(based.c_str(), mesh);
  if (meshHasAnyTexture(model, mesh)) return;
  logText("couldn't find texture ");
  logText(name.c_str());
  logText("\n");
  model.browseForTexture(name.c_str(), mesh);
}

bool readModelFile(const char* fileName, std::string& contents) {
  if (readWholeFile(fileName, contents)) return true;
  logText("cannot open file: ");
  logText(fileName);
  logText("\n");
  return false;
}

void dropUnfinishedMeshes(Model& model) {
  for (Mesh& m : model.meshes) {
    if (m.skinnable) continue;
    m.triangles.clear();
    m.faceCorners.clear();
    m.vertices.clear();
    m.triangleCount = 0;
    m.vertexCount = 0;
  }
}

}  // namespace dravik
