// dravik-info MODEL: loads a model as the viewer does and prints what was read, as JSON.
#pragma once

#include <optional>
#include <string>

namespace dravik {

class Log;

struct ModelInfoRequest {
  std::string modelFile;
  std::string baseDir;                     // --base DIR; empty: no base path
  std::optional<std::string> animFile;     // --anim FILE
  double time = 0;                         // --time SECONDS
  bool timeGiven = false;
  std::optional<std::string> animName;     // --anim-name NAME|INDEX: a glTF model's own animation
};

// Prints the JSON document on standard output; problems go to standard error.
// Returns the exit status: 0 when at least one mesh was read, 1 otherwise.
int runModelInfo(const ModelInfoRequest& request, Log& log);

}  // namespace dravik
