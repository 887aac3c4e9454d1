// dravik-demo FOLDER: writes the demo scene (models, textures, light cube maps, scene.txt).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/demo_scene.h"

namespace {

constexpr const char* kUsage =
    "usage: dravik-demo FOLDER\n"
    "Writes the demo scene (models, textures, light cube maps and scene.txt) into FOLDER.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A folder name that starts with '-' is far more likely a mistyped option than a folder.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const dravik::Result<> written = dravik::writeDemoScene(argv[1]);
  if (!written.ok()) {
    std::fprintf(stderr, "dravik-demo: %s\n", written.message.c_str());
    return 1;
  }
  return 0;
}
