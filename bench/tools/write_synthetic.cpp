// Writes the synthetic MD5 model of the benchmarks to a file, so that the tools can be timed on
// it as whole processes:
//
//   dravik-synthetic OUT.md5mesh [VERTICES] [--anim OUT.md5anim FRAMES]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "synthetic_md5.h"

namespace {

bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.md5mesh [VERTICES] [--anim OUT.md5anim FRAMES]\n", argv[0]);
    return 2;
  }
  dravik::bench::SyntheticMd5Spec shape;
  shape.vertexCount = 250000;
  int next = 2;
  if (argc > next && std::strcmp(argv[next], "--anim") != 0) shape.vertexCount = std::atoi(argv[next++]);
  dravik::bench::SyntheticMd5Info info;
  if (!writeFile(argv[1], dravik::bench::syntheticMd5Mesh(shape, &info))) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d vertices, %d triangles, %.1f MB\n", argv[1], info.vertexCount,
              info.triangleCount, info.bytes / 1e6);
  if (argc > next + 2 && std::strcmp(argv[next], "--anim") == 0) {
    const int frames = std::atoi(argv[next + 2]);
    if (!writeFile(argv[next + 1], dravik::bench::syntheticMd5Anim(shape, frames))) {
      std::fprintf(stderr, "cannot write %s\n", argv[next + 1]);
      return 1;
    }
  }
  return 0;
}
