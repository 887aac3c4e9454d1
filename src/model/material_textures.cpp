#include "model/material_textures.h"

#include "base/log.h"
#include "base/paths.h"
#include "model/normal_map.h"
#include "model/texture_upload.h"
#include "model/image_file.h"

namespace dravik {

namespace {

std::string fitBuffer(std::string name) {
  if (name.size() >= kMaterialNameBuffer) name.resize(kMaterialNameBuffer - 1);
  return name;
}

// B without its last `cut` characters, followed by `suffix`; nothing when B is shorter.
void addCut(std::vector<std::string>& list, const std::string& base, size_t cut,
            const char* suffix) {
  if (base.size() < cut) return;
  list.push_back(fitBuffer(base.substr(0, base.size() - cut) + suffix));
}

// The first candidate that reads and suits its role.
std::string readFirst(const std::vector<std::string>& candidates, TgaImage& image,
                      bool (*suits)(const TgaImage&)) {
  for (const std::string& file : candidates) {
    const std::string read = readTextureFile(file, image);
    if (!read.empty() && (!suits || suits(image))) return read;
    image.release();
  }
  return {};
}

void releaseTextures(Mesh& m, bool haveGl) {
  unsigned* textures[3] = {&m.diffuseTexture, &m.specularTexture, &m.normalTexture};
  for (unsigned* texture : textures) {
    if (haveGl) deleteTexture(*texture);
    *texture = 0;
  }
  m.diffuseImage.release();
  m.specularImage.release();
  m.hasDiffuse = m.hasSpecular = m.hasLocalNormals = m.hasHeight = 0;
}

}  // namespace

MaterialCandidates materialCandidates(const std::string& name) {
  MaterialCandidates c;
  const size_t n = name.size();
  c.base = fitBuffer(n > 3 && name[n - 4] != '.' ? name + ".tga" : name);
  const std::string& b = c.base;

  c.diffuse.push_back(b);
  addCut(c.diffuse, b, 4, "_d.tga");
  addCut(c.diffuse, b, 4, "_df.tga");

  addCut(c.specular, b, 6, "_s.tga");
  addCut(c.specular, b, 4, "_s.tga");
  addCut(c.specular, b, 4, "_sp.tga");

  addCut(c.localNormals, b, 6, "_local.tga");
  addCut(c.localNormals, b, 4, "_local.tga");

  addCut(c.height, b, 4, "_b.tga");
  addCut(c.height, b, 4, "_h.tga");
  addCut(c.height, b, 6, "_h.tga");
  addCut(c.height, b, 6, "_b.tga");
  addCut(c.height, b, 6, "_bmp.tga");
  addCut(c.height, b, 4, "_bmp.tga");
  addCut(c.height, b, 4, "_add.tga");
  return c;
}

MaterialImages readMaterialImages(const std::string& name) {
  const MaterialCandidates c = materialCandidates(name);
  MaterialImages images;
  images.diffuseFile = readFirst(c.diffuse, images.diffuse, nullptr);
  images.specularFile = readFirst(c.specular, images.specular, nullptr);
  images.localNormalsFile = readFirst(c.localNormals, images.localNormals, usableNormalMap);
  images.heightFile = readFirst(c.height, images.height, usableHeightMap);
  return images;
}

void Model::loadMaterialTextures(const char* name, int mesh) {
  if (!name || mesh < 0 || mesh >= meshCount || mesh >= static_cast<int>(meshes.size())) return;
  Mesh& m = meshes[mesh];
  if (m.header.materialName.empty()) m.header.materialName = name;
  // A second call (another base path, the chooser, the panel) replaces what the first found.
  const bool haveGl = environment().uploadTextures;
  releaseTextures(m, haveGl);

  MaterialImages images = readMaterialImages(name);
  m.hasDiffuse = !images.diffuseFile.empty();
  m.hasSpecular = !images.specularFile.empty();
  m.hasLocalNormals = !images.localNormalsFile.empty();
  m.hasHeight = !images.heightFile.empty();
  if (m.hasDiffuse) m.diffuseImage = std::move(images.diffuse);
  if (m.hasSpecular) m.specularImage = std::move(images.specular);
  if (!haveGl) return;

  ownsTextures = true;
  if (m.hasDiffuse) m.diffuseTexture = uploadColorTexture(m.diffuseImage);
  if (m.hasSpecular) m.specularTexture = uploadColorTexture(m.specularImage);
  if (m.hasHeight || m.hasLocalNormals) {
    NormalTexture normals;
    if (buildNormalTexture(m.hasHeight ? &images.height : nullptr,
                           m.hasLocalNormals ? &images.localNormals : nullptr,
                           m.hasDiffuse ? &m.diffuseImage : nullptr, normals))
      m.normalTexture = uploadNormalTexture(normals);
  }
}

void Model::browseForTexture(const char* name, int mesh) {
  ModelEnvironment& env = environment();
  if (!name || !env.askYesNo || !env.chooseFile) return;
  if (!env.textureQuestionAsked) {
    env.textureBrowseWanted = env.askYesNo(
        "A texture could not be found. Do you want to browse for textures that could not be "
        "found?",
        "Texture not found");
    env.textureQuestionAsked = true;
  }
  if (!env.textureBrowseWanted) return;

  const std::optional<std::string> picked =
      env.chooseFile(name, normalizeSeparators(env.basePath + name),
                     {"Textures|*.tga;*.png;*.jpg;*.jpeg", "*.*|*.*"});
  if (picked) loadMaterialTextures(picked->c_str(), mesh);
}

bool meshHasAnyTexture(const Model& model, int mesh) {
  const Mesh& m = model.meshes[mesh];
  return m.hasDiffuse || m.hasSpecular || m.hasHeight || m.hasLocalNormals;
}

void loadTexturesOrAsk(Model& model, const std::string& name, int mesh) {
  const bool found = tryNameThenBasePath(name, model.environment().basePath,
                                         [&](const std::string& path) {
                                           model.loadMaterialTextures(path.c_str(), mesh);
                                           return meshHasAnyTexture(model, mesh);
                                         })
                         .has_value();
  if (found) return;
  logText("couldn't find texture ");
  logText(name.c_str());
  logText("\n");
  model.browseForTexture(name.c_str(), mesh);
}

}  // namespace dravik
