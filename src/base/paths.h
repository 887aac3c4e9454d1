// Opening files named by scene, model, material and animation files.
//
// Those files were written on a case-insensitive system with backslashes as separators. A path
// is tried as written (with backslashes read as '/'); when that does not exist, each component
// is looked up again without regard to case.
#pragma once

#include <cstdio>
#include <string>

namespace dravik {

// The path with every backslash turned into '/'.
std::string normalizeSeparators(const std::string& path);

// The path under which `path` exists on this system, or an empty string when it does not exist
// either as written or by the case-insensitive lookup.
std::string resolvePath(const std::string& path);

// fopen with the path rules above. Returns null when the file cannot be found or opened.
std::FILE* openFile(const std::string& path, const char* mode);

// Reads a whole file found by the path rules. Returns false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& contents);

// True when the path names an existing regular file (after the path rules).
bool fileExists(const std::string& path);

}  // namespace dravik
