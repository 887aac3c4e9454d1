#include "base/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace dravik {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Finds an entry of `dir` whose name equals `name` without regard to case.
bool findEntryIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* entry = ::readdir(d)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

std::string resolveIgnoringCase(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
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
    if (part == ".." || exists(candidate)) {
      current = candidate;
      continue;
    }
    std::string entry;
    if (!findEntryIgnoringCase(current, part, entry)) return {};
    current = prefix + entry;
  }
  return exists(current) ? current : std::string();
}

}  // namespace

std::string normalizeSeparators(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string resolvePath(const std::string& path) {
  if (path.empty()) return {};
  std::string normal = normalizeSeparators(path);
  if (exists(normal)) return normal;
  return resolveIgnoringCase(normal);
}

std::FILE* openFile(const std::string& path, const char* mode) {
  std::string resolved = resolvePath(path);
  if (resolved.empty()) return nullptr;
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  return std::fopen(resolved.c_str(), mode);
}

bool readWholeFile(const std::string& path, std::string& contents) {
  std::FILE* f = openFile(path, "rb");
  if (!f) return false;
  contents.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) contents.append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool fileExists(const std::string& path) {
  std::string resolved = resolvePath(path);
  if (resolved.empty()) return false;
  struct stat st;
  return ::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace dravik
