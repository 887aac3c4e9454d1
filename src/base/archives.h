// The .pk4 archives (ZIP files) of a game data folder, read in place from a memory mapping.
//
// An ArchiveSet indexes the entries of its archives by name, compared without regard to case
// and with '/' or '\' as separator. When several archives hold the same name, the one added last
// wins; a folder's archives are added in name order, so pak002.pk4 overrides pak001.pk4, as the
// games that ship them expect. Entries are read into memory (stored or deflated ones only), never
// extracted to disk, and never past the set's cap on one entry: the sizes an archive declares
// are not trusted, reading stops at the cap whatever they say. A damaged archive is skipped or an
// entry refused with a log line; the other archives stay usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dravik {

class Log;

enum class EntryRead {
  read,       // the bytes are in `contents`
  notFound,   // no archive holds the name
  tooLarge,   // the entry declares or inflates to more than the cap
  damaged,    // the archive cannot deliver it (unknown method, bad data, sizes that lie)
  outOfMemory,
};

class ArchiveSet {
 public:
  // Textures of several thousand pixels a side and big meshes stay well inside this.
  static constexpr size_t kDefaultEntryCap = size_t(256) << 20;

  explicit ArchiveSet(size_t entryCap = kDefaultEntryCap);
  ~ArchiveSet();
  ArchiveSet(ArchiveSet&&) noexcept;
  ArchiveSet& operator=(ArchiveSet&&) noexcept;

  // Adds every regular file ending in ".pk4" (any case) directly in `folder`, in name order.
  // Returns how many opened; the others are named in `log`. A relative `folder` lies under
  // `relativeTo` (the working directory when empty); the archives are named by `folder` all the
  // same.
  int addFolder(const std::string& folder, Log& log, const std::string& relativeTo = {});

  // Adds one archive file, or one held in memory (`name` only labels it in the log and in
  // archiveOf). False, with a log line, when it is not a readable archive. A relative `path`
  // lies under `relativeTo`, as for addFolder.
  bool addArchive(const std::string& path, Log& log, const std::string& relativeTo = {});
  bool addArchiveBytes(const std::string& name, std::string bytes, Log& log);

  // The archive (its path or label) whose entry `name` is, or null when none holds it.
  const std::string* archiveOf(std::string_view name) const;

  // Reads the entry into `contents` (emptied unless the result is `read`). A read entry is named
  // with its archive in `log`, and so is every refusal.
  EntryRead read(std::string_view name, std::string& contents, Log& log) const;

  // The names (as the archives spell them) of the entries directly inside `folder` whose names
  // end in `extension`, both compared without regard to case, sorted without regard to case.
  std::vector<std::string> namesIn(std::string_view folder, std::string_view extension) const;

  size_t entryCount() const { return index_.size(); }
  size_t entryCap() const { return entryCap_; }
  // The archives in the order they were added (the last wins).
  std::vector<std::string> archiveNames() const;

 private:
  struct Archive;
  struct Location {
    uint32_t archive;
    uint64_t entry;
  };

  bool addOpened(std::unique_ptr<Archive> archive, Log& log);

  size_t entryCap_;
  std::vector<std::unique_ptr<Archive>> archives_;
  std::unordered_map<std::string, Location> index_;  // by archiveKey
};

// The key an entry name is looked up by: '/' as separator, ASCII lower case, no leading "./" or
// '/', no repeated separators.
std::string archiveKey(std::string_view name);

}  // namespace dravik
