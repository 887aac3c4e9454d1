// Small pieces shared by the static-model readers (OBJ/MTL, ASE, LWO): reading the file, the
// folder of a file name, and what is kept after running out of memory. Line and token scanning
// come from base/text.h, the texture look-up from model/material_textures.h.
//
// The readers themselves also have entry points over data held in memory, which the tests and
// the fuzz targets use; `fileName` then only names the file for paths and log lines.
#pragma once

#include <string>
#include <string_view>

#include "model/model.h"

namespace dravik {

// The file name up to and including its last slash, backslash or colon; empty when it has none.
std::string fileDirectory(const std::string& fileName);

// Reads a whole model file found from the environment's scene folder. When it cannot be found
// (or is no regular file), logs "cannot open file: <name>" and returns notFound; when memory
// runs out, outOfMemory.
Result<> readModelFile(const char* fileName, std::string& contents, ModelEnvironment& env);

// After running out of memory: meshes whose corners were not yet turned into vertices keep no
// triangles, so nothing points outside their vertices.
void dropUnfinishedMeshes(Model& model);

// The readers over file contents in memory.
void readObjData(Model& model, std::string_view data, const std::string& fileName);
void readAseData(Model& model, std::string_view data);
// False when the data is not an LWO2 file.
bool readLwoData(Model& model, std::string_view data, const std::string& fileName);

}  // namespace dravik
