// libFuzzer target for the material file parser: any text yields a table whose every entry can
// be looked up again by its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/log.h"
#include "model/materials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::MaterialTable table;
  dravik::LogCapture log;
  table.parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.mtr", log);
  for (const dravik::MaterialMaps& m : table.all())
    if (!table.find(m.name)) std::abort();
  return 0;
}
