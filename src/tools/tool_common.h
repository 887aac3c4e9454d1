// Helpers shared by the command-line tools.
#pragma once

#include <string>

namespace dravik {

// Whether a file can be written at `path` now, without changing anything there: an existing
// file is opened for writing and left as it is, a new one is created and removed again. On
// failure `error` says why.
bool checkWritable(const std::string& path, std::string& error);

}  // namespace dravik
