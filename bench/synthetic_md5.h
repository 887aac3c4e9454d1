// Synthetic MD5 version-10 models for benchmarks: a skinned cylinder along z, cut into several
// meshes (bands of rings), with a texture seam where each ring closes (the last column repeats the
// first one's position and weights with another u) and a mirrored texture mapping on half of
// each ring, so loading exercises welding, mirrored-frame clones and edge matching the way a
// real character does. A chain of joints runs up the axis; every vertex has two weights.
//
//   SyntheticMd5Spec shape;
//   shape.vertexCount = 250000;
//   SyntheticMd5Info info;
//   std::string mesh = syntheticMd5Mesh(shape, &info);   // ~55 MB of text
//   std::string anim = syntheticMd5Anim(shape, 48);      // matching animation
//   TempFile file(mesh, ".md5mesh");                    // removed when it goes away
#pragma once

#include <cstddef>
#include <string>

namespace dravik::bench {

struct SyntheticMd5Spec {
  int vertexCount = 10000;  // read vertices wanted (the result is within one ring of it)
  int meshCount = 4;        // bands along the axis
  int jointCount = 32;      // chain of joints up the axis
  int columns = 0;          // quads around a ring; 0 chooses about sqrt(vertexCount / 2)
};

struct SyntheticMd5Info {
  int vertexCount = 0;    // read vertices in all meshes
  int triangleCount = 0;  // two per quad
  int weightCount = 0;    // two per vertex
  int jointCount = 0;
  int meshCount = 0;
  size_t bytes = 0;  // size of the text
};

// The text of an MD5 version-10 mesh file.
std::string syntheticMd5Mesh(const SyntheticMd5Spec& shape, SyntheticMd5Info* info = nullptr);

// The text of a matching MD5 version-10 animation (same joints and hierarchy): every joint
// rocks about x and the root moves up and down, `frameCount` frames at `frameRate`.
std::string syntheticMd5Anim(const SyntheticMd5Spec& shape, int frameCount, int frameRate = 24);

// A file with the given text in the temporary folder (unique name ending in `suffix`), deleted
// by the destructor.
class TempFile {
 public:
  TempFile(const std::string& text, const std::string& suffix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dravik::bench
