// The model loader behind readmeshfromfile: reader choice, the base-path retry, the MD5 passes and
// the post-load steps that every format shares. Declared here for the tests and the fuzzer, which
// feed text from memory.
#pragma once

#include <string>
#include <string_view>

namespace dravik {

class Model;

// Reads MD5 mesh text as readmeshfromfile does once the file is open: header pass, mesh pass,
// post-load steps (the animation included), and `fileName` last.
void loadMd5Text(Model& model, std::string_view text, const std::string& fileName,
                 const char* animationName);

// The steps after any reader: vertex-triangle lists, bind pose, skinned positions and face frames,
// render indices, clones, edges, the animation. Leaves `fileName` to the caller.
void runPostLoadSteps(Model& model, const char* animationName);

// Face frames (normal, tangent, binormal, frameAgrees) of every triangle of one mesh.
void computeFaceFrames(Model& model, int mesh);

}  // namespace dravik
