// dravik-convert: loads a model or a scene as the viewer does and writes it as glTF 2.0
// (export/gltf_export.h).
#pragma once

#include <string>
#include <vector>

namespace dravik {

class Log;

struct ConvertRequest {
  std::string input;                    // the model file (or archive entry with --base)
  std::vector<std::string> animations;  // --anim, in order
  std::string camera;                   // --camera
  std::string baseDir;                  // --base
  std::string scene;                    // --scene
  std::string output;                   // --out
  int maxInfluences = 0;                // --max-influences; 0 keeps every weight
  std::string animName;                 // --anim-name: one of a glTF model's own animations;
                                        // empty: all of them
};

// Whether the output name ends in .glb or .gltf (any case).
bool convertOutputKnown(const std::string& output);

// Converts; what the export noticed goes to standard output, failures to standard error.
// Returns the exit status: 0 written, 1 nothing could be read or written.
int runConvert(const ConvertRequest& request, Log& log);

}  // namespace dravik
