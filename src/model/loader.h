// The model loader behind Model::readFile: reader choice, the base-path retry, the MD5 passes and
// the post-load steps that every format shares. Declared here for the tests and the fuzzer, which
// feed text from memory.
#pragma once

#include <string>
#include <string_view>

#include "model/model.h"

namespace dravik {

// Reads MD5 mesh text as Model::readFile does once the file is open: header pass, mesh pass,
// post-load steps, and `fileName` last.
Result<> loadMd5Text(Model& model, std::string_view text, const std::string& fileName);

// The steps after any reader: vertex-triangle lists, bind pose, skinned positions and face frames,
// render indices, clones, edges. Leaves `fileName` to the caller.
void runPostLoadSteps(Model& model);

// Each read vertex's list of the triangles (and corners) that use it, in triangle order, at most
// 40, as offsets into one array; empty clone lists. The first post-load step.
void buildTriangleLists(Mesh& mesh);

// Whether every index the per-frame code follows stays inside its array: counts within their
// arrays, corners, render indices, frame targets and clones inside the vertices. Checked once
// after preparation; posing and drawing then trust the mesh.
bool preparedMeshValid(const Mesh& mesh);

// Face frames (normal, tangent, binormal, frameAgrees) of every triangle of one mesh.
void computeFaceFrames(Model& model, int mesh);

}  // namespace dravik
