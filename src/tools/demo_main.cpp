// dravik-demo FOLDER: writes the demo scene (models, textures, light cube maps, scene.txt).
#include <cstdio>
#include <string>

#include "tools/demo_scene.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dravik-demo FOLDER\n");
    return 2;
  }
  std::string error;
  if (!dravik::writeDemoScene(argv[1], error)) {
    std::fprintf(stderr, "dravik-demo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
