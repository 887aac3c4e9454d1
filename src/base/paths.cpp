/*
 * Finds files whose names may differ from the disk in letter case or separator, and opens or reads
 * them. resolvePath tries the exact name first and searches directories only when that fails;
 * openRegularFile and fileExists go through it, and readWholeFile through openRegularFile. A
 * resolved path stays relative to its folder, so it must pass through inFolder again before any
 * system call. An empty result means that nothing was found.
 */
#include "base/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include <new>
#include <vector>

#include "base/log.h"

namespace dravik {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Finds an entry of `dir` whose name equals `name` without regard to case.
bool findEntryIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* entry = ::readdir(d)) {
    // Where several entries differ only in case, the first one readdir delivers wins, and that
    // order is not sorted.
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

// `path` looked up component by component under `folder` (the working directory when empty);
// the result stays relative to the folder as `path` was.
std::string resolveIgnoringCase(const std::string& path, const std::string& folder) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Running up to and including size() also yields the empty part after a trailing slash. Empty
  // parts are skipped below: "/a//b" splits into "", "a", "" and "b", and the first of these marks
  // the root.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  std::string current;
  bool absolute = !path.empty() && path[0] == '/';
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == ".") {
      if (i == 0 && absolute) current = "/";
      continue;
    }
    std::string prefix = current.empty() || current == "/" ? current : current + "/";
    std::string candidate = prefix + part;
    // An exact match spares the directory scan and wins over other spellings. With
    // "textures/wall.tga" on disk, "Textures/Wall.tga" fails here twice, and each scan supplies
    // the real spelling for the next step.
    if (part == ".." || exists(inFolder(folder, candidate))) {
      current = candidate;
      continue;
    }
    std::string entry;
    const std::string dir = inFolder(folder, current.empty() ? "." : current);
    if (!findEntryIgnoringCase(dir, part, entry)) return {};
    current = prefix + entry;
  }
  // Needed because ".." is accepted above without a look at the disk.
  return exists(inFolder(folder, current)) ? current : std::string();
}

}  // namespace

std::string normalizeSeparators(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// An empty folder stays empty: adding a slash would turn the working directory into the root.
std::string withTrailingSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

std::string withoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string inFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || (!path.empty() && (path[0] == '/' || path[0] == '\\'))) return path;
  return withTrailingSeparator(folder) + path;
}

std::string resolvePath(const std::string& path, const std::string& folder) {
  if (path.empty()) return {};
  std::string normal = normalizeSeparators(path);
  if (exists(inFolder(folder, normal))) return normal;
  return resolveIgnoringCase(normal, folder);
}

// Replaces everything up to and including the first "base" and its separator by basePath: with
// "data/", "C:\game\base\maps\a.map" becomes "data/maps\a.map". If no separator follows that
// match, the whole path is appended. basePath is joined as it stands, so it must bring its own
// trailing separator.
std::string withBasePath(const std::string& basePath, const char* path) {
  if (!path) return basePath;
  const char* found = std::strstr(path, "base");
  if (!found) found = std::strstr(path, "BASE");
  const char* tail = path;
  if (found && (found[4] == '\\' || found[4] == '/')) tail = found + 5;
  return basePath + tail;
}

std::string archiveEntryName(const std::string& path) {
  std::string name = normalizeSeparators(withBasePath("", path.c_str()));
  size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  return name.substr(start);
}

// Returns the spelling that succeeded, which after attemptInArchives is an entry name and not a
// path on disk. beforeRetry runs only once the plain name has failed; it and attemptInArchives may
// be empty.
std::optional<std::string> tryNameThenBasePath(
    const std::string& name, const std::string& basePath,
    const std::function<bool(const std::string&)>& attempt,
    const std::function<void(const std::string&)>& beforeRetry,
    const std::function<bool(const std::string&)>& attemptInArchives) {
  if (attempt(name)) return name;
  std::string alternative = withBasePath(basePath, name.c_str());
  if (beforeRetry) beforeRetry(alternative);
  if (attempt(alternative)) return alternative;
  if (attemptInArchives) {
    std::string entry = archiveEntryName(name);
    if (!entry.empty() && attemptInArchives(entry)) return entry;
  }
  return std::nullopt;
}

std::FILE* openRegularFile(const std::string& path, Log& log, size_t* size,
                           const std::string& folder) {
  const std::string resolved = resolvePath(path, folder);
  if (resolved.empty()) return nullptr;
  const std::string opened = inFolder(folder, resolved);
  // Checked before opening: opening a pipe would wait for a writer.
  struct stat st;
  if (::stat(opened.c_str(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) {
    log.text("not a regular file, not read: " + resolved + "\n");
    return nullptr;
  }
  std::FILE* file = std::fopen(opened.c_str(), "rb");
  if (!file) return nullptr;
  // The name may have been replaced in between: the open file itself must be regular too.
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  // st now describes the open file, since fstat has overwritten what stat found under the name.
  if (size) *size = static_cast<size_t>(st.st_size);
  return file;
}

bool readWholeFile(const std::string& path, std::string& contents, Log& log,
                   const std::string& folder) {
  size_t size = 0;
  std::FILE* f = openRegularFile(path, log, &size, folder);
  if (!f) return false;
  bool ok = true;
  try {
    contents.assign(size, '\0');
    const size_t n = std::fread(contents.data(), 1, size, f);
    // Drops the zero filling when the file turned out shorter than its reported size: 60 bytes
    // read of 100 leave 60.
    contents.resize(n);
    ok = !std::ferror(f);
  } catch (const std::bad_alloc&) {
    // Swapping with a temporary gives the memory back, which clear() need not do. Catching here
    // also lets the fclose below run.
    std::string().swap(contents);
    log.text("out of memory reading file: " + path + "\n");
    ok = false;
  }
  std::fclose(f);
  return ok;
}

bool fileExists(const std::string& path, const std::string& folder) {
  std::string resolved = resolvePath(path, folder);
  if (resolved.empty()) return false;
  struct stat st;
  return ::stat(inFolder(folder, resolved).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace dravik
