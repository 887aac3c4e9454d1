// A game data folder, the scene's base path: the .pk4 archives directly in it and the material
// table of its materials/*.mtr files (on disk and in the archives), opened together once.
//
// Files on disk come first: archives are looked in only when the path rules find nothing, and a
// material file on disk hides an archived one of the same name. Material files are read in name
// order, archived ones before those on disk, and a material declared again replaces the earlier
// declaration.
#pragma once

#include <memory>
#include <string>

#include "base/archives.h"
#include "model/materials.h"

namespace dravik {

struct GameFolder {
  std::string path;  // the folder as found on disk; empty when there is none
  ArchiveSet archives;
  MaterialTable materials;
  int materialFileCount = 0;
};

// Opens the folder of `basePath` (found by the path rules; a relative one under `relativeTo`,
// the working directory when empty). An empty or missing folder gives an empty GameFolder. Says
// in `log` what was found. Its path and the names of its archives and material files are as found, still
// relative to `relativeTo` when `basePath` was.
std::shared_ptr<const GameFolder> openGameFolder(const std::string& basePath, Log& log,
                                                 const std::string& relativeTo = {},
                                                 size_t entryCap = ArchiveSet::kDefaultEntryCap);

}  // namespace dravik
