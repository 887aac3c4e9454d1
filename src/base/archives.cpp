#include "base/archives.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/log.h"
#include "base/paths.h"

namespace dravik {

namespace {

void logLine(Log& log, std::initializer_list<std::string_view> parts) {
  std::string line;
  for (std::string_view part : parts) line += part;
  line += '\n';
  log.text(line);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         ::strncasecmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  const int c = ::strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}

// Little-endian fields of the ZIP headers; callers check the bounds first.
uint16_t u16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const unsigned char* p) { return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16; }
uint64_t u64(const unsigned char* p) { return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32; }

constexpr uint32_t kLocalHeader = 0x04034b50;     // "PK\3\4"
constexpr uint32_t kCentralHeader = 0x02014b50;   // "PK\1\2"
constexpr uint32_t kEndRecord = 0x06054b50;       // "PK\5\6"
constexpr uint32_t kEndRecord64 = 0x06064b50;     // "PK\6\6"
constexpr uint32_t kEndLocator64 = 0x07064b50;    // "PK\6\7"
constexpr size_t kLocalHeaderSize = 30, kCentralHeaderSize = 46, kEndRecordSize = 22;
constexpr uint16_t kStored = 0, kDeflated = 8;

}  // namespace

// An archive is read in place, through a memory mapping of its file (or a copy of bytes given in
// memory). Opening walks the central directory once, keeping for each entry what reading it
// needs and a view of its name in the mapping; nothing per entry is allocated or converted (the
// directory of a large game holds tens of thousands of entries, and start-up waits for all of
// them). Reading an entry finds its data through its local header and inflates it with zlib,
// checking its length and checksum.
struct ArchiveSet::Archive {
  struct Entry {
    std::string_view name;  // in the mapping, as the archive spells it
    uint64_t dataSize;      // compressed
    uint64_t size;          // uncompressed, as declared
    uint64_t localHeader;   // offset of the entry's local header
    uint32_t crc;
    uint16_t method;
    uint16_t flags;
  };

  std::string name;
  std::vector<char> bytes;  // the archive itself, when it came from memory
  void* mapped = nullptr;   // the file's mapping, when it came from a file
  size_t mappedSize = 0;
  const unsigned char* data = nullptr;
  size_t size = 0;
  std::vector<Entry> entries;

  Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() {
    if (mapped) ::munmap(mapped, mappedSize);
  }

  // Reads the central directory of the `size` bytes at `data`; false (with the reason) when they
  // are not an archive this reader can use.
  bool open(const void* bytes, size_t length, std::string& why) {
    data = static_cast<const unsigned char*>(bytes);
    size = length;
    uint64_t count = 0, directory = 0, directorySize = 0;
    if (!findDirectory(count, directory, directorySize, why)) return false;
    // Every entry takes at least a central header: a count the directory cannot hold is a lie.
    if (count > directorySize / kCentralHeaderSize) return fail(why, "entry count does not fit");
    entries.reserve(size_t(count));
    const unsigned char* at = data + directory;
    const unsigned char* const end = at + directorySize;
    for (uint64_t i = 0; i < count; ++i) {
      if (size_t(end - at) < kCentralHeaderSize || u32(at) != kCentralHeader)
        return fail(why, "damaged central directory");
      const size_t nameLength = u16(at + 28), extraLength = u16(at + 30),
                   commentLength = u16(at + 32);
      const size_t recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
      if (size_t(end - at) < recordSize) return fail(why, "damaged central directory");
      Entry entry;
      entry.name = std::string_view(reinterpret_cast<const char*>(at) + kCentralHeaderSize, nameLength);
      entry.flags = u16(at + 8);
      entry.method = u16(at + 10);
      entry.crc = u32(at + 16);
      entry.dataSize = u32(at + 20);
      entry.size = u32(at + 24);
      entry.localHeader = u32(at + 42);
      if (u16(at + 34) != 0) return fail(why, "split over several disks");
      readZip64Sizes(entry, at + kCentralHeaderSize + nameLength, extraLength);
      entries.push_back(entry);
      at += recordSize;
    }
    return true;
  }

  // The bytes of the entry's data as stored (compressed or not), or false when its headers
  // point outside the archive.
  bool storedData(const Entry& entry, const unsigned char*& begin, size_t& length) const {
    if (entry.localHeader > size || size - entry.localHeader < kLocalHeaderSize) return false;
    const unsigned char* local = data + entry.localHeader;
    if (u32(local) != kLocalHeader) return false;
    const uint64_t offset = entry.localHeader + kLocalHeaderSize + u16(local + 26) + u16(local + 28);
    if (offset > size || size - offset < entry.dataSize) return false;
    begin = data + offset;
    length = size_t(entry.dataSize);
    return true;
  }

 private:
  static bool fail(std::string& why, const char* reason) {
    why = reason;
    return false;
  }

  // Finds the end record (searched backwards past a comment of up to 64 KB) and, through it or
  // its ZIP64 form, the central directory.
  bool findDirectory(uint64_t& count, uint64_t& directory, uint64_t& directorySize,
                     std::string& why) const {
    if (size < kEndRecordSize) return fail(why, "not a zip archive");
    const size_t lowest = size > kEndRecordSize + 0xFFFF ? size - kEndRecordSize - 0xFFFF : 0;
    size_t end = size - kEndRecordSize;
    for (;; --end) {
      if (u32(data + end) == kEndRecord && end + kEndRecordSize + u16(data + end + 20) <= size) break;
      if (end == lowest) return fail(why, "not a zip archive");
    }
    const unsigned char* record = data + end;
    if (u16(record + 4) != 0 || u16(record + 6) != 0) return fail(why, "split over several disks");
    count = u16(record + 10);
    directorySize = u32(record + 12);
    directory = u32(record + 16);
    if (end >= 20 && u32(data + end - 20) == kEndLocator64) {
      const uint64_t at = u64(data + end - 20 + 8);
      if (at > end - 20 || end - 20 - at < 56 || u32(data + at) != kEndRecord64)
        return fail(why, "damaged zip64 end record");
      count = u64(data + at + 32);
      directorySize = u64(data + at + 40);
      directory = u64(data + at + 48);
      end = size_t(at);
    }
    if (directory > end || end - directory < directorySize)
      return fail(why, "central directory outside the archive");
    return true;
  }

  // A field of 0xFFFFFFFF means the real value is in the ZIP64 extra field, in this order.
  static void readZip64Sizes(Entry& entry, const unsigned char* extra, size_t length) {
    while (length >= 4) {
      const uint16_t id = u16(extra), fieldSize = u16(extra + 2);
      if (size_t(fieldSize) > length - 4) return;
      if (id == 0x0001) {
        const unsigned char* value = extra + 4;
        size_t left = fieldSize;
        for (uint64_t* field : {&entry.size, &entry.dataSize, &entry.localHeader}) {
          if (*field != 0xFFFFFFFFu) continue;
          if (left < 8) return;
          *field = u64(value);
          value += 8;
          left -= 8;
        }
        return;
      }
      extra += 4 + fieldSize;
      length -= 4 + fieldSize;
    }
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

int ArchiveSet::addFolder(const std::string& folder, Log& log, const std::string& relativeTo) {
  const std::string dir = withoutTrailingSeparators(folder.empty() ? "." : folder);
  DIR* d = ::opendir(inFolder(relativeTo, dir).c_str());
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
    if (::stat(inFolder(relativeTo, path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    opened += addArchive(path, log, relativeTo) ? 1 : 0;
  }
  return opened;
}

bool ArchiveSet::addArchive(const std::string& path, Log& log, const std::string& relativeTo) {
  auto archive = std::make_unique<Archive>();
  archive->name = path;
  std::string why = "cannot be opened";
  const int fd = ::open(inFolder(relativeTo, path).c_str(), O_RDONLY | O_CLOEXEC);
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
    logLine(log, {"archive not read, ", path, ": ", why});
    return false;
  }
  return addOpened(std::move(archive), log);
}

bool ArchiveSet::addArchiveBytes(const std::string& name, std::string bytes, Log& log) {
  auto archive = std::make_unique<Archive>();
  archive->name = name;
  archive->bytes.assign(bytes.begin(), bytes.end());
  std::string why;
  if (!archive->open(archive->bytes.data(), archive->bytes.size(), why)) {
    logLine(log, {"archive not read, ", name, ": ", why});
    return false;
  }
  return addOpened(std::move(archive), log);
}

bool ArchiveSet::addOpened(std::unique_ptr<Archive> archive, Log& log) {
  const std::vector<Archive::Entry>& entries = archive->entries;
  const uint32_t number = static_cast<uint32_t>(archives_.size());
  try {
    // Grown geometrically: reserving each archive's count exactly would rehash the whole index
    // once per archive.
    const size_t wanted = index_.size() + entries.size();
    if (wanted > index_.bucket_count() * index_.max_load_factor()) index_.reserve(2 * wanted);
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string_view name = entries[i].name;
      if (name.empty() || name.back() == '/') continue;  // folders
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
    logLine(log, {"out of memory indexing archive ", archive->name});
    return false;
  }
  return true;
}

const std::string* ArchiveSet::archiveOf(std::string_view name) const {
  if (index_.empty()) return nullptr;
  const auto found = index_.find(archiveKey(name));
  return found == index_.end() ? nullptr : &archives_[found->second.archive]->name;
}

namespace {

struct InflateEnder {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Deflate never packs more than about 1 032 bytes into one: a declared size past that is a lie
// and must not size the first allocation.
constexpr uint64_t kMostInflatedPerByte = 1032;

}  // namespace

EntryRead ArchiveSet::read(std::string_view name, std::string& contents, Log& log) const {
  contents.clear();
  if (index_.empty()) return EntryRead::notFound;
  const auto found = index_.find(archiveKey(name));
  if (found == index_.end()) return EntryRead::notFound;
  const Archive& archive = *archives_[found->second.archive];
  const Archive::Entry& entry = archive.entries[found->second.entry];
  const std::string_view entryName = entry.name;
  auto refuse = [&](EntryRead why, std::string_view reason) {
    std::string().swap(contents);
    logLine(log, {"archive entry ", entryName, " in ", archive.name, " not read: ", reason});
    return why;
  };

  if (entry.flags & 1) return refuse(EntryRead::damaged, "encrypted");
  if (entry.method != kStored && entry.method != kDeflated)
    return refuse(EntryRead::damaged, "neither stored nor deflated");
  if (entry.size > entryCap_) return refuse(EntryRead::tooLarge, "larger than one entry may be");
  const unsigned char* stored = nullptr;
  size_t storedLength = 0;
  if (!archive.storedData(entry, stored, storedLength))
    return refuse(EntryRead::damaged, "its headers point outside the archive");

  try {
    if (entry.method == kStored) {
      // Stored data has only the sizes to end it: when they disagree, nothing is believed.
      if (storedLength != entry.size) return refuse(EntryRead::damaged, "its sizes disagree");
      contents.assign(reinterpret_cast<const char*>(stored), storedLength);
    } else {
      z_stream stream{};
      if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return refuse(EntryRead::outOfMemory, "out of memory");
      std::unique_ptr<z_stream, InflateEnder> ender(&stream);
      // The declared size only sizes the first allocation; the data decides how much is read.
      const uint64_t first =
          std::min({entry.size, uint64_t(entryCap_), storedLength * kMostInflatedPerByte + 64});
      contents.resize(size_t(first) + 1);
      size_t used = 0, left = storedLength;
      for (;;) {
        if (used == contents.size()) {
          if (contents.size() > entryCap_)
            return refuse(EntryRead::tooLarge, "inflates to more than one entry may be");
          contents.resize(std::min(contents.size() * 2, entryCap_ + 1));
        }
        if (stream.avail_in == 0 && left > 0) {
          stream.next_in = const_cast<unsigned char*>(stored + (storedLength - left));
          stream.avail_in = uInt(std::min<size_t>(left, UINT_MAX));
          left -= stream.avail_in;
        }
        unsigned char* out = reinterpret_cast<unsigned char*>(contents.data()) + used;
        stream.next_out = out;
        stream.avail_out = uInt(std::min<size_t>(contents.size() - used, UINT_MAX));
        const int status = inflate(&stream, Z_NO_FLUSH);
        used += size_t(stream.next_out - out);
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && stream.avail_out == 0) continue;  // room runs out: grow
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && left == 0)
          return refuse(EntryRead::damaged, "its data ends early");
        if (status == Z_MEM_ERROR) return refuse(EntryRead::outOfMemory, "out of memory");
        if (status != Z_OK) return refuse(EntryRead::damaged, stream.msg ? stream.msg : "bad data");
      }
      if (used > entryCap_)
        return refuse(EntryRead::tooLarge, "inflates to more than one entry may be");
      contents.resize(used);
    }
  } catch (const std::bad_alloc&) {
    return refuse(EntryRead::outOfMemory, "out of memory");
  }
  if (crc32_z(0, reinterpret_cast<const Bytef*>(contents.data()), contents.size()) != entry.crc)
    return refuse(EntryRead::damaged, "its checksum does not match");
  logLine(log, {"read ", entryName, " from archive ", archive.name});
  return EntryRead::read;
}

std::vector<std::string> ArchiveSet::namesIn(std::string_view folder,
                                             std::string_view extension) const {
  const std::string prefix = withTrailingSeparator(archiveKey(folder));
  const std::string tail = archiveKey(extension);
  std::vector<std::string> names;
  for (const auto& [key, location] : index_) {
    if (key.size() <= prefix.size() + tail.size() || key.compare(0, prefix.size(), prefix) != 0 ||
        key.compare(key.size() - tail.size(), tail.size(), tail) != 0 ||
        key.find('/', prefix.size()) != std::string::npos)
      continue;
    names.emplace_back(archives_[location.archive]->entries[location.entry].name);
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
