// dravik-info --materials BASE: opens a game data folder as the viewer does and prints its
// material table as JSON.
#pragma once

#include <string>

namespace dravik {

class Log;

// Prints the document on standard output. Returns the exit status: 0 when the folder exists,
// 1 when it does not (then nothing is printed on standard output).
int runMaterialsInfo(const std::string& baseDir, Log& log);

}  // namespace dravik
