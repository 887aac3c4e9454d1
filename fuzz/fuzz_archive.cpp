// libFuzzer target for the archive layer: opens the input as a .pk4 held in memory with a small
// cap on one entry, then looks up and reads every name it lists plus a few it may not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/archives.h"
#include "base/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kCap = 1 << 20;
  dravik::ArchiveSet set(kCap);
  dravik::LogCapture log;  // the lines are written (their text is made), then dropped
  if (set.addArchiveBytes("fuzz.pk4", std::string(reinterpret_cast<const char*>(data), size), log)) {
    std::string contents;
    for (const char* folder : {"", "materials", "models", "textures"}) {
      for (const std::string& name : set.namesIn(folder, "")) {
        if (!set.archiveOf(name)) std::abort();
        if (set.read(name, contents, log) == dravik::EntryRead::read && contents.size() > kCap)
          std::abort();
      }
    }
    for (const char* name : {"a", "A.TXT", "materials\\x.mtr", "/models//m.md5mesh", ""})
      set.read(name, contents, log);
  }
  return 0;
}
