/*
 * Opens a game data folder and prints its archives, file counts and material table as one JSON
 * document. runMaterialsInfo gathers the folder's data and has materialToJson turn each
 * declaration into an object. Output is written once, after the whole document is built.
 */
#include "tools/info_materials.h"

#include <iostream>

#include "model/game_folder.h"
#include "tools/json_values.h"
#include "base/paths.h"

namespace dravik {

namespace {

// An empty name means the map or archive is not set, and prints as null.
Json nameOrNull(const std::string& name) { return name.empty() ? Json(nullptr) : Json(name); }

Json materialToJson(const MaterialMaps& m) {
  Json j;
  j["name"] = m.name;
  j["file"] = m.file;
  j["archive"] = nameOrNull(m.archive);
  j["diffusemap"] = nameOrNull(m.diffuse);
  if (m.normalMap.empty() && m.heightMap.empty()) {
    j["bumpmap"] = nullptr;
  } else {
    Json bump;
    bump["normalMap"] = nameOrNull(m.normalMap);
    bump["heightMap"] = nameOrNull(m.heightMap);
    // The scale goes with the height map, so a material with only a normal map prints null here
    // whatever number it holds.
    bump["heightScale"] = m.heightMap.empty() ? Json(nullptr) : jsonNumber(m.heightScale);
    j["bumpmap"] = bump;
  }
  j["specularmap"] = nameOrNull(m.specular);
  return j;
}

}  // namespace

int runMaterialsInfo(const std::string& baseDir, Log& log) {
  const auto folder = openGameFolder(withTrailingSeparator(baseDir), log);
  // An empty path marks a folder that was not found; this returns before anything reaches standard
  // output.
  if (folder->path.empty()) {
    std::cerr << "dravik-info: no folder " << baseDir << "\n";
    return 1;
  }
  Json doc;
  doc["base"] = folder->path;
  doc["archives"] = folder->archives.archiveNames();
  doc["archivedFileCount"] = folder->archives.entryCount();
  doc["materialFileCount"] = folder->materialFileCount;
  Json materials = Json::array();
  for (const MaterialMaps& m : folder->materials.all()) materials.push_back(materialToJson(m));
  doc["materials"] = materials;
  std::cout << doc.dump(2) << "\n";
  return 0;
}

}  // namespace dravik
