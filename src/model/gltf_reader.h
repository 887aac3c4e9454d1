// glTF 2.0 models: a .gltf file (JSON with its buffers and images beside it or in data URIs) or a
// .glb file, read into a Model.
//
// The default scene (else the first) is drawn: each glTF primitive reached from it becomes one
// Mesh. A file with skins or animations gives a skeletal model whose joints follow nodes (see
// model/node_tree.h); any other gives a static model, its vertices in their world places. Y-up
// becomes the model's Z-up. The caller runs the post-load steps, as for the other formats.
//
// Any fault in the file (its JSON, a reference to nothing, an accessor past its buffer, an index
// past the vertices, a value that is not finite, a loop in the node tree, a required extension
// the viewer cannot decode) refuses the whole file: the model is left empty and the message says
// which file and what is wrong. Sizes are checked against the bytes actually held before anything
// is allocated for them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/model.h"

namespace dravik {

// Reads a file the glTF file names (a plain path relative to its folder, already checked) into
// `bytes`; false when there is none.
using CompanionReader = std::function<bool(const std::string& relativePath, std::string& bytes)>;

// Whether a URI names a file inside the glTF file's folder: relative, no "..", no scheme, no
// drive, no backslash.
bool plainRelativeUri(const std::string& uri);

// Reads glTF or GLB bytes (told apart by the GLB magic) into the model. `fileName` names the
// file in messages and for its images.
Result<> readGltfData(Model& model, std::string_view bytes, const std::string& fileName,
                        const CompanionReader& companion);

// readGltfData over a file on disk, its companions read from the file's folder.
Result<> readGltfFile(Model& model, const std::string& path);

}  // namespace dravik
