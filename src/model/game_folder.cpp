/*
 * Builds a GameFolder in one pass: the base path is resolved, the folder's archives are added,
 * then the material files are parsed into one table. The archives must be in place before the
 * materials are read, because the archived file names come from them. An empty base path, or one
 * that resolves to nothing, returns early with an empty folder rather than a null pointer.
 */
#include "model/game_folder.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <set>

#include "base/log.h"
#include "base/paths.h"

namespace dravik {

namespace {

bool endsWithMtr(const std::string& name) {
  // The size test leaves out a file called just ".mtr", which has no name before the extension.
  return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".mtr") == 0;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  // strcasecmp calls A.mtr and a.mtr equal; the byte comparison then puts A.mtr first, so the
  // order does not depend on how the directory was listed.
  const int c = ::strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}

// The .mtr files directly in the folder's materials/ folder (any case), in name order.
std::vector<std::string> materialFilesOnDisk(const std::string& folder,
                                             const std::string& relativeTo) {
  std::vector<std::string> names;
  const std::string dir = resolvePath(folder + "/materials", relativeTo);
  if (dir.empty()) return names;
  DIR* d = ::opendir(inFolder(relativeTo, dir).c_str());
  if (!d) return names;
  while (dirent* entry = ::readdir(d))
    if (endsWithMtr(entry->d_name)) names.push_back(dir + "/" + entry->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end(), lessIgnoringCase);
  return names;
}

std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void readMaterialFiles(GameFolder& folder, const std::string& relativeTo, Log& log) {
  const std::vector<std::string> onDisk = materialFilesOnDisk(folder.path, relativeTo);
  std::set<std::string> hidden;  // file names on disk, lower case
  for (const std::string& path : onDisk) hidden.insert(archiveKey(fileName(path)));

  std::string text;
  for (const std::string& entry : folder.archives.namesIn("materials", ".mtr")) {
    // Both sides are cut to the bare file name and passed through archiveKey, so the comparison
    // ignores folders and letter case.
    if (hidden.count(archiveKey(fileName(entry)))) continue;
    if (folder.archives.read(entry, text, log) != EntryRead::read) continue;
    folder.materials.parse(text, entry, log, *folder.archives.archiveOf(entry));
    ++folder.materialFileCount;
  }
  for (const std::string& path : onDisk) {
    if (!readWholeFile(path, text, log, relativeTo)) continue;
    folder.materials.parse(text, path, log);
    ++folder.materialFileCount;
  }
}

}  // namespace

std::shared_ptr<const GameFolder> openGameFolder(const std::string& basePath, Log& log,
                                                 const std::string& relativeTo, size_t entryCap) {
  auto folder = std::make_shared<GameFolder>();
  folder->archives = ArchiveSet(entryCap);
  if (basePath.empty()) return folder;
  const std::string path = withoutTrailingSeparators(resolvePath(basePath, relativeTo));
  if (path.empty()) return folder;
  folder->path = path;
  try {
    folder->archives.addFolder(path, log, relativeTo);
    readMaterialFiles(*folder, relativeTo, log);
  } catch (const std::bad_alloc&) {
    // Whatever was read before memory ran out stays in the folder, and the summary below counts
    // it.
    log.text("out of memory reading the base folder's archives and materials\n");
  }
  log.format("base folder %s: %zu archives, %zu archived files, %zu materials from %d files\n",
             path.c_str(), folder->archives.archiveNames().size(), folder->archives.entryCount(),
             folder->materials.size(), folder->materialFileCount);
  return folder;
}

}  // namespace dravik
