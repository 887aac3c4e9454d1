// Writes small .pk4 (ZIP) archives for the tests and benchmarks, through libzip, and spoils them
// in the ways damaged archives come: sizes that lie, a garbled central directory.
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dravik::test {

struct ArchiveFile {
  std::string name;
  std::string bytes;
  bool deflate = true;  // false: stored
};

// Writes the archive at `path` (replacing a file there). False when libzip refuses.
inline bool writePk4(const std::string& path, const std::vector<ArchiveFile>& files) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (const ArchiveFile& file : files) {
    // libzip reads the data when the archive is closed: `files` outlives that.
    zip_source_t* source = zip_source_buffer(zip, file.bytes.data(), file.bytes.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(zip, file.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
    zip_set_file_compression(zip, zip_uint64_t(index), file.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             0);
  }
  return zip_close(zip) == 0;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void putU32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Rewrites the uncompressed size of every entry, in its local header and in the central
// directory, to `size`; the data stays as it was.
inline void setDeclaredSizes(std::string& archive, uint32_t size) {
  for (size_t at = 0; (at = archive.find("PK\x03\x04", at)) != std::string::npos; at += 4)
    if (at + 26 <= archive.size()) putU32(archive, at + 22, size);
  for (size_t at = 0; (at = archive.find("PK\x01\x02", at)) != std::string::npos; at += 4)
    if (at + 28 <= archive.size()) putU32(archive, at + 24, size);
}

// Overwrites the central directory (from its first header to the end record) with junk.
inline void garbleCentralDirectory(std::string& archive) {
  const size_t start = archive.find("PK\x01\x02");
  const size_t end = archive.rfind("PK\x05\x06");
  if (start == std::string::npos || end == std::string::npos) return;
  for (size_t i = start; i < end; ++i) archive[i] = char(0xA5 ^ (i & 0x3F));
}

}  // namespace dravik::test
