#include "base/archives.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/log.h"

namespace dravik {

namespace {

struct ZipCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

void logLine(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (std::string_view part : parts) line += part;
  line += '\n';
  logText(line.c_str());
}

bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         ::strncasecmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  const int c = ::strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}


}  // namespace

// An archive is read through a memory mapping of its file (or a copy of bytes given in memory):
// libzip then walks the central directory in memory instead of seeking and reading the file once
// per entry, and only the pages of the entries read are ever loaded.
struct ArchiveSet::Archive {
  std::string name;
  std::vector<char> bytes;  // the archive itself, when it came from memory
  void* mapped = nullptr;   // the file's mapping, when it came from a file
  size_t mappedSize = 0;
  std::unique_ptr<zip_t, ZipCloser> zip;

  Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() {
    zip.reset();  // before the bytes it reads go away
    if (mapped) ::munmap(mapped, mappedSize);
  }

  // Opens the archive over `size` bytes at `data`; false (with the reason) when libzip refuses.
  bool open(const void* data, size_t size, std::string& why) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (source) {
      zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
      if (!zip) zip_source_free(source);
    }
    if (!zip) why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return zip != nullptr;
  }
};

std::string archiveKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c == '/' && (key.empty() || key.back() == '/')) continue;  // leading or repeated
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    key += c;
    if (key == "./") key.clear();
  }
  return key;
}

ArchiveSet::ArchiveSet(size_t entryCap) : entryCap_(entryCap) {}
ArchiveSet::~ArchiveSet() = default;
ArchiveSet::ArchiveSet(ArchiveSet&&) noexcept = default;
ArchiveSet& ArchiveSet::operator=(ArchiveSet&&) noexcept = default;

int ArchiveSet::addFolder(const std::string& folder) {
  std::string dir = folder.empty() ? "." : folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(d))
    if (endsWithIgnoringCase(entry->d_name, ".pk4")) names.emplace_back(entry->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end(), lessIgnoringCase);
  int opened = 0;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    opened += addArchive(path) ? 1 : 0;
  }
  return opened;
}

bool ArchiveSet::addArchive(const std::string& path) {
  auto archive = std::make_unique<Archive>();
  archive->name = path;
  std::string why = "cannot be opened";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_size == 0) {
      why = "empty file";
    } else {
      void* mapped = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) {
        archive->mapped = mapped;
        archive->mappedSize = size_t(st.st_size);
      } else {
        why = "cannot be mapped";
      }
    }
  }
  if (fd >= 0) ::close(fd);
  if (!archive->mapped || !archive->open(archive->mapped, archive->mappedSize, why)) {
    logLine({"archive not read, ", path, ": ", why});
    return false;
  }
  return addOpened(std::move(archive));
}

bool ArchiveSet::addArchiveBytes(const std::string& name, std::string bytes) {
  auto archive = std::make_unique<Archive>();
  archive->name = name;
  archive->bytes.assign(bytes.begin(), bytes.end());
  std::string why;
  if (!archive->open(archive->bytes.data(), archive->bytes.size(), why)) {
    logLine({"archive not read, ", name, ": ", why});
    return false;
  }
  return addOpened(std::move(archive));
}

bool ArchiveSet::addOpened(std::unique_ptr<Archive> archive) {
  const zip_int64_t count = zip_get_num_entries(archive->zip.get(), 0);
  const uint32_t number = static_cast<uint32_t>(archives_.size());
  try {
    // Grown geometrically: reserving each archive's count exactly would rehash the whole index
    // once per archive.
    const size_t wanted = index_.size() + static_cast<size_t>(std::max<zip_int64_t>(count, 0));
    if (wanted > index_.bucket_count() * index_.max_load_factor()) index_.reserve(2 * wanted);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive->zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (!name || !*name || name[std::strlen(name) - 1] == '/') continue;  // folders
      std::string key = archiveKey(name);
      if (key.empty()) continue;
      // Inside one archive the first spelling of a name stays; a later archive replaces it.
      auto [it, inserted] = index_.try_emplace(std::move(key), Location{number, uint64_t(i)});
      if (!inserted && it->second.archive != number) it->second = Location{number, uint64_t(i)};
    }
    archives_.push_back(std::move(archive));
  } catch (const std::bad_alloc&) {
    // Entries already indexed would point at an archive that is not kept.
    for (auto it = index_.begin(); it != index_.end();)
      it = it->second.archive == number ? index_.erase(it) : std::next(it);
    logLine({"out of memory indexing archive ", archive->name});
    return false;
  }
  return true;
}

const std::string* ArchiveSet::archiveOf(std::string_view name) const {
  if (index_.empty()) return nullptr;
  const auto found = index_.find(archiveKey(name));
  return found == index_.end() ? nullptr : &archives_[found->second.archive]->name;
}

EntryRead ArchiveSet::read(std::string_view name, std::string& contents) const {
  contents.clear();
  if (index_.empty()) return EntryRead::notFound;
  const auto found = index_.find(archiveKey(name));
  if (found == index_.end()) return EntryRead::notFound;
  const Archive& archive = *archives_[found->second.archive];
  zip_t* zip = archive.zip.get();
  const zip_uint64_t entry = found->second.entry;
  const char* spelled = zip_get_name(zip, entry, ZIP_FL_ENC_RAW);
  const std::string entryName = spelled ? spelled : std::string(name);
  auto refuse = [&](EntryRead why, std::string_view reason) {
    std::string().swap(contents);
    logLine({"archive entry ", entryName, " in ", archive.name, " not read: ", reason});
    return why;
  };

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, entry, 0, &st) != 0) return refuse(EntryRead::damaged, zip_strerror(zip));
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE &&
      st.comp_method != ZIP_CM_DEFLATE)
    return refuse(EntryRead::damaged, "neither stored nor deflated");
  if ((st.valid & ZIP_STAT_SIZE) && st.size > entryCap_)
    return refuse(EntryRead::tooLarge, "larger than one entry may be");

  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, entry, 0));
  if (!file) return refuse(EntryRead::damaged, zip_strerror(zip));
  try {
    // The declared size only sizes the first allocation; the data decides how much is read.
    const size_t declared = (st.valid & ZIP_STAT_SIZE) ? size_t(st.size) : 0;
    contents.resize(std::min(declared, entryCap_) + 1);
    size_t used = 0;
    for (;;) {
      if (used == contents.size()) {
        if (contents.size() > entryCap_)
          return refuse(EntryRead::tooLarge, "inflates to more than one entry may be");
        contents.resize(std::min(contents.size() * 2, entryCap_ + 1));
      }
      const zip_int64_t n = zip_fread(file.get(), contents.data() + used, contents.size() - used);
      if (n < 0) return refuse(EntryRead::damaged, zip_file_strerror(file.get()));
      if (n == 0) break;
      used += size_t(n);
    }
    if (used > entryCap_)
      return refuse(EntryRead::tooLarge, "inflates to more than one entry may be");
    contents.resize(used);
  } catch (const std::bad_alloc&) {
    return refuse(EntryRead::outOfMemory, "out of memory");
  }
  logLine({"read ", entryName, " from archive ", archive.name});
  return EntryRead::read;
}

std::vector<std::string> ArchiveSet::namesIn(std::string_view folder,
                                             std::string_view extension) const {
  std::string prefix = archiveKey(folder);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  const std::string tail = archiveKey(extension);
  std::vector<std::string> names;
  for (const auto& [key, location] : index_) {
    if (key.size() <= prefix.size() + tail.size() || key.compare(0, prefix.size(), prefix) != 0 ||
        key.compare(key.size() - tail.size(), tail.size(), tail) != 0 ||
        key.find('/', prefix.size()) != std::string::npos)
      continue;
    const char* spelled =
        zip_get_name(archives_[location.archive]->zip.get(), location.entry, ZIP_FL_ENC_RAW);
    names.emplace_back(spelled ? spelled : key);
  }
  std::sort(names.begin(), names.end(), lessIgnoringCase);
  return names;
}

std::vector<std::string> ArchiveSet::archiveNames() const {
  std::vector<std::string> names;
  for (const auto& archive : archives_) names.push_back(archive->name);
  return names;
}

}  // namespace dravik
