// Finding the texture files of a material by the naming convention beside its name.
//
// A material name (an MD5 shader, an OBJ/ASE/LWO texture name) gives a base name B: the name
// itself when it ends in a three-letter extension, else the name + ".tga". Each texture role
// tries a fixed list of names made by cutting B's last 4 or 6 characters and appending a role
// suffix (_d, _s, _local, _h, _b, _bmp, ...); the first file that reads wins. Model's
// loadMaterialTextures puts the result into a mesh as images; the renderer uploads them
// (render/gl_resources.h).
#pragma once

#include <string>
#include <vector>

#include "model/materials.h"
#include "model/model.h"

namespace dravik {

class Log;

class ArchiveSet;

// Names are built as in a 500-byte buffer: a name longer than 499 characters is cut to its
// first 499 (it then names a file that rarely exists, but never more than the buffer holds).
constexpr size_t kMaterialNameBuffer = 500;

// The file names each role tries, in order. A cut longer than B is skipped.
struct MaterialCandidates {
  std::string base;  // B
  std::vector<std::string> diffuse, specular, localNormals, height;
};
MaterialCandidates materialCandidates(const std::string& name);

// The images found for a material; an empty file name means the role found nothing. The archive
// of a role is empty for a file read from disk.
struct MaterialImages {
  TgaImage diffuse, specular, localNormals, height;
  std::string diffuseFile, specularFile, localNormalsFile, heightFile;
  std::string diffuseArchive, specularArchive, localNormalsArchive, heightArchive;
};

// Reads the first candidate of every role that opens as an image. Normal maps must have 24 or 32
// bits and height maps 8, 24 or 32; a file of another depth is passed over for the next one.
// With `archives` the candidates are entries of those archives instead of files on disk; files
// on disk with a relative name are found under `folder` (the working directory when empty).
// Images that cannot be decoded are named in `log`.
MaterialImages readMaterialImages(const std::string& name, Log& log,
                                  const ArchiveSet* archives = nullptr,
                                  const std::string& folder = {});
// The same for the roles of `images` that have no file yet; the others are left as they are.
void fillMaterialImages(const std::string& name, const ArchiveSet* archives, MaterialImages& images,
                        Log& log, const std::string& folder = {});

// The images a material declaration names, each found as a model's files are: as written, under
// the base path, then in the base folder's archives. A name without an extension is read as a
// ".tga" name.
MaterialImages readDeclaredImages(const MaterialMaps& material, ModelEnvironment& env);

// Puts the images into the mesh's slots (replacing what was there), records where they came from
// (`material` names the declaration, empty for none) and uploads them when the environment
// uploads textures. Readers that carry their own images (glTF) hand them over here.
void installMeshImages(Model& model, int mesh, MaterialImages& images, const std::string& material);

// Whether any texture slot of the mesh was filled.
bool meshHasAnyTexture(const Model& model, int mesh);

// Loads the textures of `name` for the mesh. When the base folder's material table declares
// `name`, the images come from its stages; otherwise (or when none of them is found) by the
// naming convention: the name as written, under the base path, then in the base folder's
// archives. When no slot is filled, logs "couldn't find texture <name>" and offers the texture
// chooser (when the environment has one).
void loadTexturesOrAsk(Model& model, const std::string& name, int mesh);

}  // namespace dravik
