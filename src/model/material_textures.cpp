/*
 * Finds the diffuse, specular, local normal and height images of a mesh's material and puts them
 * into the mesh's slots. A material declaration is tried first. If it yields no image, file names
 * derived from the material name are tried on disk, then in the archives for roles still empty,
 * and finally the user may be asked for a file. Readers fill a MaterialImages set, and a role
 * counts as found when its file name is not empty. Installing a set moves its pixels into the mesh
 * and issues a new image stamp, which tells the renderer to upload again.
 */
#include "model/material_textures.h"

#include "base/archives.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/game_folder.h"
#include "model/normal_map.h"
#include "model/image_file.h"

namespace dravik {

namespace {

// Cuts a name to at most kMaterialNameBuffer - 1 characters; in a longer one the end is lost,
// extension included.
std::string fitBuffer(std::string name) {
  if (name.size() >= kMaterialNameBuffer) name.resize(kMaterialNameBuffer - 1);
  return name;
}

// B without its last `cut` characters, followed by `suffix`; nothing when B is shorter.
void addCut(std::vector<std::string>& list, const std::string& base, size_t cut,
            const char* suffix) {
  // A base exactly `cut` long passes and leaves the suffix alone as the candidate.
  if (base.size() < cut) return;
  list.push_back(fitBuffer(base.substr(0, base.size() - cut) + suffix));
}

// Drops the mesh's images; the renderer deletes the textures it made of them when it next meets
// the mesh (its stamp is new).
void releaseMeshTextures(Mesh& m) {
  m.diffuseImage.release();
  m.specularImage.release();
  m.normalImage = {};
  m.imageStamp = newImageStamp();
  m.textureSources = {};
  m.hasDiffuse = m.hasSpecular = m.hasLocalNormals = m.hasHeight = 0;
}

using Suits = bool (*)(const TgaImage&);

// One image read from disk or, with `archives`, from the archives; `archive` names the one.
std::string readOne(const std::string& name, TgaImage& image, Suits suits,
                    const ArchiveSet* archives, std::string& archive, const std::string& folder,
                    Log& log) {
  // `folder` matters only for the disk read and `archive` is set only by the archive read. An
  // image that reads but does not suit its role is dropped like a missing one, so the next
  // candidate starts with an empty image and no archive name.
  const Result<std::string> read = archives
                                       ? readArchivedTexture(*archives, name, image, log, &archive)
                                       : readTextureFile(name, image, log, folder);
  if (read.ok() && (!suits || suits(image))) return read.value;
  image.release();
  archive.clear();
  return {};
}

// The first candidate that reads and suits its role.
std::string readFirst(const std::vector<std::string>& candidates, TgaImage& image, Suits suits,
                      const ArchiveSet* archives, std::string& archive, const std::string& folder,
                      Log& log) {
  // List order is priority: the search ends at the first name that works, and an empty result
  // means none did.
  for (const std::string& file : candidates) {
    const std::string read = readOne(file, image, suits, archives, archive, folder, log);
    if (!read.empty()) return read;
  }
  return {};
}

// A declared image: as written, under the base path, then in the archives.
std::string readDeclared(const std::string& declared, TgaImage& image, Suits suits,
                         ModelEnvironment& env, std::string& archive) {
  if (declared.empty()) return {};
  std::string name = declared;
  const size_t slash = name.find_last_of("/\\");
  // The dot is searched from the last slash on, so dots in folder names do not pass for an
  // extension: "models/v1.2/skin" becomes "models/v1.2/skin.tga".
  if (name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) name += ".tga";
  const ArchiveSet& archives = env.gameFolder().archives;
  std::string read;
  // Both callbacks write to `read`, so afterwards it holds the outcome of the last attempt, empty
  // if that failed.
  tryNameThenBasePath(
      name, env.basePath,
      [&](const std::string& path) {
        read = readOne(path, image, suits, nullptr, archive, env.sceneFolder, env.log());
        return !read.empty();
      },
      {},
      [&](const std::string& entry) {
        read = readOne(entry, image, suits, &archives, archive, {}, env.log());
        return !read.empty();
      });
  if (read.empty()) env.log().text("material image not found: " + declared + "\n");
  return read;
}

// Puts the images into the mesh's slots (replacing what was there), the height map and local
// normals combined into the mesh's normal texels; the renderer uploads them.
void installImages(Model& model, int mesh, MaterialImages& images, const std::string& material) {
  // Callers release the mesh's textures first: a role without a file only gets its flag cleared
  // here, and its old pixels would otherwise stay in the slot.
  Mesh& m = model.meshes[mesh];
  m.hasDiffuse = !images.diffuseFile.empty();
  m.hasSpecular = !images.specularFile.empty();
  m.hasLocalNormals = !images.localNormalsFile.empty();
  m.hasHeight = !images.heightFile.empty();
  m.textureSources = {material,
                      {images.diffuseFile, images.diffuseArchive},
                      {images.specularFile, images.specularArchive},
                      {images.localNormalsFile, images.localNormalsArchive},
                      {images.heightFile, images.heightArchive}};
  // The diffuse image has to move before the normal texture is built, because the builder is
  // handed the mesh's copy; by then `images.diffuse` has been moved from.
  if (m.hasDiffuse) m.diffuseImage = std::move(images.diffuse);
  if (m.hasSpecular) m.specularImage = std::move(images.specular);
  if (m.hasHeight || m.hasLocalNormals) {
    NormalTexture normals;
    // When the build fails, the normal slot keeps the empty state the release gave it, though the
    // height and local normal flags stay set.
    if (buildNormalTexture(m.hasHeight ? &images.height : nullptr,
                           m.hasLocalNormals ? &images.localNormals : nullptr,
                           m.hasDiffuse ? &m.diffuseImage : nullptr, normals))
      m.normalImage = std::move(normals);
  }
  m.imageStamp = newImageStamp();
}

bool anyImage(const MaterialImages& i) {
  return !i.diffuseFile.empty() || !i.specularFile.empty() || !i.localNormalsFile.empty() ||
         !i.heightFile.empty();
}

// The material declaration `name` refers to: as written, or by the part behind its "base" folder.
const MaterialMaps* declaredMaterial(ModelEnvironment& env, const std::string& name) {
  const MaterialTable& table = env.gameFolder().materials;
  if (table.size() == 0) return nullptr;
  // The name as written wins over its shortened form when the table holds both.
  if (const MaterialMaps* found = table.find(name)) return found;
  return table.find(archiveEntryName(name));
}

// Loads the images a material declaration names; false when none of them was found.
bool loadDeclaredTextures(Model& model, const MaterialMaps& material, int mesh) {
  Mesh& m = model.meshes[mesh];
  // Released before reading, so on a false return the mesh holds no images and the caller can go
  // on to the naming convention.
  releaseMeshTextures(m);
  MaterialImages images = readDeclaredImages(material, model.environment());
  installImages(model, mesh, images, material.name);
  return meshHasAnyTexture(model, mesh);
}


}  // namespace

// Lists the file names to try for each role, best first. Cutting four characters removes the
// extension; cutting six also removes a two-character ending such as "_d". For "skin_d.tga" the
// specular list is "skin_s.tga", "skin_d_s.tga", "skin_d_sp.tga". A name without a dot fourth from
// the end gets ".tga" first, so "rock" yields "rock_d.tga".
MaterialCandidates materialCandidates(const std::string& name) {
  MaterialCandidates c;
  const size_t n = name.size();
  // The length test comes first because n - 4 would wrap around for shorter names, which are kept
  // without an added extension.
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

// Fills only the roles that have no file yet, so a second call with another source completes the
// first: if the disk gave just a diffuse image, the archive pass looks for the other three. Local
// normals and height must also pass a suitability check, whereas any readable image will do for
// diffuse and specular.
void fillMaterialImages(const std::string& name, const ArchiveSet* archives, MaterialImages& i,
                        Log& log, const std::string& folder) {
  const MaterialCandidates c = materialCandidates(name);
  if (i.diffuseFile.empty())
    i.diffuseFile = readFirst(c.diffuse, i.diffuse, nullptr, archives, i.diffuseArchive, folder, log);
  if (i.specularFile.empty())
    i.specularFile =
        readFirst(c.specular, i.specular, nullptr, archives, i.specularArchive, folder, log);
  if (i.localNormalsFile.empty())
    i.localNormalsFile = readFirst(c.localNormals, i.localNormals, usableNormalMap, archives,
                                   i.localNormalsArchive, folder, log);
  if (i.heightFile.empty())
    i.heightFile =
        readFirst(c.height, i.height, usableHeightMap, archives, i.heightArchive, folder, log);
}

MaterialImages readMaterialImages(const std::string& name, Log& log, const ArchiveSet* archives,
                                  const std::string& folder) {
  MaterialImages images;
  fillMaterialImages(name, archives, images, log, folder);
  return images;
}

// Each role is read on its own, so one missing image does not stop the others. No suffixes are
// guessed here.
MaterialImages readDeclaredImages(const MaterialMaps& material, ModelEnvironment& env) {
  MaterialImages i;
  i.diffuseFile = readDeclared(material.diffuse, i.diffuse, nullptr, env, i.diffuseArchive);
  i.specularFile = readDeclared(material.specular, i.specular, nullptr, env, i.specularArchive);
  i.localNormalsFile =
      readDeclared(material.normalMap, i.localNormals, usableNormalMap, env, i.localNormalsArchive);
  i.heightFile = readDeclared(material.heightMap, i.height, usableHeightMap, env, i.heightArchive);
  return i;
}

// Reads from disk only, and consults neither declarations nor the base path. Null names and bad
// mesh indices are ignored.
void Model::loadMaterialTextures(const char* name, int mesh) {
  if (!name || mesh < 0 || mesh >= meshCount()) return;
  Mesh& m = meshes[mesh];
  // Set only when empty, so loading a file picked by the user does not rename the material.
  if (m.header.materialName.empty()) m.header.materialName = name;
  // A second call (another base path, the chooser, the panel) replaces what the first found.
  releaseMeshTextures(m);
  MaterialImages images = readMaterialImages(name, environment().log(), nullptr, environment().sceneFolder);
  installImages(*this, mesh, images, {});
}

void Model::browseForTexture(const char* name, int mesh) {
  ModelEnvironment& env = environment();
  if (!name || !env.askYesNo || !env.chooseFile) return;
  // The question is put once per environment and its answer kept, so a model with many missing
  // textures does not ask for each mesh.
  if (!env.textureQuestionAsked) {
    env.textureBrowseWanted = env.askYesNo(
        "A texture could not be found. Do you want to browse for textures that could not be "
        "found?",
        "Texture not found");
    env.textureQuestionAsked = true;
  }
  if (!env.textureBrowseWanted) return;

  const std::optional<std::string> picked =
      env.chooseFile(name, normalizeSeparators(inFolder(env.sceneFolder, env.basePath + name)),
                     {"Textures|*.tga;*.png;*.jpg;*.jpeg", "*.*|*.*"});
  // A cancelled choice leaves the mesh as it is. A picked file also leads to its companions
  // through the naming convention, and a failed load does not ask again.
  if (picked) loadMaterialTextures(picked->c_str(), mesh);
}

// Takes the pixels out of `images`, so the caller should not use them afterwards. The mesh index
// is not checked and must be valid.
void installMeshImages(Model& model, int mesh, MaterialImages& images, const std::string& material) {
  releaseMeshTextures(model.meshes[mesh]);
  installImages(model, mesh, images, material);
}

bool meshHasAnyTexture(const Model& model, int mesh) {
  const Mesh& m = model.meshes[mesh];
  return m.hasDiffuse || m.hasSpecular || m.hasHeight || m.hasLocalNormals;
}

void loadTexturesOrAsk(Model& model, const std::string& name, int mesh) {
  if (mesh < 0 || mesh >= model.meshCount()) return;
  ModelEnvironment& env = model.environment();
  if (const MaterialMaps* material = declaredMaterial(env, name)) {
    if (model.meshes[mesh].header.materialName.empty()) model.meshes[mesh].header.materialName = name;
    // One declared image is enough to stop here; roles the declaration leaves empty are not filled
    // by the naming convention.
    if (loadDeclaredTextures(model, *material, mesh)) return;
    env.log().text("material " + material->name + ": none of its images found, trying its name\n");
  }
  // The naming convention on disk (the name, then under the base path); roles it leaves empty
  // are then looked for in the archives.
  MaterialImages images;
  // Each attempt replaces the whole set, and a path counts as found once any role has an image.
  tryNameThenBasePath(name, env.basePath, [&](const std::string& path) {
    images = readMaterialImages(path, env.log(), nullptr, env.sceneFolder);
    return anyImage(images);
  });
  const ArchiveSet& archives = env.gameFolder().archives;
  if (archives.entryCount() > 0) fillMaterialImages(archiveEntryName(name), &archives, images, env.log());
  Mesh& m = model.meshes[mesh];
  if (m.header.materialName.empty()) m.header.materialName = name;
  releaseMeshTextures(m);
  installImages(model, mesh, images, {});
  // Still valid after installing, since only pixels were moved out and the file names were copied.
  const bool found = anyImage(images);
  if (found) return;
  env.log().text("couldn't find texture " + name + "\n");
  model.browseForTexture(name.c_str(), mesh);
}

}  // namespace dravik
