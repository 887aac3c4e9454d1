// The MD5 mesh reader (format versions 10 and 6), over a streamed file or text in memory.
//
// Model::readFile (model/loader.cpp) runs two passes over a mesh file, each streaming it once:
// the header pass (skeleton, mesh count) and the mesh pass (shader, vertices, triangles and
// weights of every mesh). Counts in a file are believed only as far as the file could hold them,
// and indices that point outside their arrays are repaired after a mesh is read, so everything
// behind the reader can index without checks (see md5_mesh_reader.cpp).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

class Model;

// What the header pass of a version-10 file learns for the mesh pass: where the lines of each
// mesh begin and what each of its count lines may allocate, so that the meshes can be read side
// by side and still be given exactly what one walk through the file would give them.
struct Md5MeshLayout {
  bool known = false;
  std::vector<size_t> meshStarts;               // byte offset of each "mesh" line, in file order
  // Per mesh: how many records each of its count lines may allocate, in file order.
  std::vector<std::vector<size_t>> allowances;
};

// Where a pass reads from: the text in memory, or (when `file` is set) an open file that every
// pass streams again from its start.
struct Md5Input {
  std::string_view text;
  std::FILE* file = nullptr;
  size_t fileSize = 0;           // bytes of `file` to read
  mutable size_t lineBound = 0;  // md5LineBound, once known (0: not yet)
  mutable Md5MeshLayout layout;  // filled by the header pass of a version-10 file
  bool sideBySide = true;        // false: the mesh pass reads every mesh in one walk

  static Md5Input inMemory(std::string_view text) {
    Md5Input input;
    input.text = text;
    return input;
  }
  static Md5Input streamed(std::FILE* file, size_t size) {
    Md5Input input;
    input.file = file;
    input.fileSize = size;
    return input;
  }
};

// Header pass: joints with their bind pose, the mesh count and the per-mesh records. Returns
// false when the per-mesh records could not be allocated (the load stops there).
bool readMd5Header(Model& model, const Md5Input& input);

// Mesh pass for every mesh (side by side where the header pass mapped the meshes out, else in
// one walk over the text); then, mesh by mesh in order, the shader's textures and the "reading
// mesh details ..." log line.
void readMd5Meshes(Model& model, const Md5Input& input);

// Mesh pass for one mesh, textures included. False when memory ran out.
bool readMd5MeshDetails(Model& model, const Md5Input& input, int mesh);

// Upper bound of the line pieces (as a 4096-byte line buffer delivers them) in the input: no
// honest count in the file can exceed it.
size_t md5LineBound(const Md5Input& input);

}  // namespace dravik
