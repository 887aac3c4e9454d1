// Small pieces shared by the static-model readers (OBJ/MTL, ASE, LWO): keyword search, the
// second token of a line, float lists, the folder of a file name, and the texture look-up with
// its base-path retry and chooser.
//
// The readers themselves also have entry points over data held in memory, which the tests and
// the fuzz targets use; `fileName` then only names the file for paths and log lines.
#pragma once

#include <string>
#include <string_view>

namespace dravik {

class Model;

// The first occurrence of `key` in `line`; when there is none and the key ends with a blank, the
// first occurrence of the key with that blank turned into a tab. An empty or absent key (or an
// absent line) gives the line itself. Null when the key is not found.
const char* findKeyword(const char* line, const char* key);

// The second token of `line` when split at `separators`, or an empty string. When `rest` is
// given, it receives the text after that token (empty when there is none).
std::string secondToken(const char* line, const char* separators, const char** rest = nullptr);

// Reads up to `count` floats separated by white space, as "%f %f %f" does; returns how many
// were read. Values that were not read are left as they were.
int parseFloatList(const char* text, float* values, int count);

// The file name up to and including its last slash, backslash or colon; empty when it has none.
std::string fileDirectory(const std::string& fileName);

// Loads the material textures of `name` for the mesh; when no slot was filled, tries the name
// under the base path; when still none, logs "couldn't find texture <name>" and offers the
// texture chooser.
void loadTexturesOrAsk(Model& model, const std::string& name, int mesh);

// Whether any texture slot of the mesh was filled.
bool meshHasAnyTexture(const Model& model, int mesh);

// Reads a whole model file; when it cannot, logs "cannot open file: <name>" and returns false.
bool readModelFile(const char* fileName, std::string& contents);

// After running out of memory: meshes whose corners were not yet turned into vertices keep no
// triangles, so nothing points outside their vertices.
void dropUnfinishedMeshes(Model& model);

// The readers over file contents in memory.
void readObjData(Model& model, std::string_view data, const std::string& fileName);
void readAseData(Model& model, std::string_view data);
void readLwoData(Model& model, std::string_view data, const std::string& fileName);

}  // namespace dravik
