// Opening files named by scene, model, material and animation files.
//
// Those files were written on a case-insensitive system with backslashes as separators. A path
// is tried as written (with backslashes read as '/'); when that does not exist, each component
// is looked up again without regard to case.
//
// A relative name is relative to a folder the caller passes (a scene's names to the scene's
// folder); with no folder given it is relative to the working directory. The names handed back
// and logged stay relative as written: only the opening joins them to the folder.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace dravik {

class Log;

// The path with every backslash turned into '/'.
std::string normalizeSeparators(const std::string& path);

// A folder name as a base path: empty stays empty, anything else ends in a separator ('/' is
// added unless it ends in '/' or '\\' already).
std::string withTrailingSeparator(const std::string& folder);

// The folder name without its trailing '/'s; "/" itself stays.
std::string withoutTrailingSeparators(std::string folder);

// `path` as it is opened from `folder`: joined to it when the path is relative and a folder is
// given, else unchanged.
std::string inFolder(const std::string& folder, const std::string& path);

// The path under which `path` exists on this system, or an empty string when it does not exist
// either as written or by the case-insensitive lookup. A relative path is looked up under
// `folder` and stays relative to it (open it through inFolder).
std::string resolvePath(const std::string& path, const std::string& folder = {});

// The scene's base path followed by the part of `path` behind its first "base" directory; the
// second name tried for every model, texture and animation file.
std::string withBasePath(const std::string& basePath, const char* path);

// The name a file is looked up by inside the base folder's archives: the part of `path` behind
// its first "base" directory (all of it when there is none), '/' as separator, no leading '/'.
std::string archiveEntryName(const std::string& path);

// The one rule for names read from files: `attempt` is tried with the name as written and, when
// it fails, with the name under the base path (`beforeRetry`, when given, is told that name
// first); when both fail and `attemptInArchives` is given, it is tried last with the name's
// archiveEntryName (it reads from the base folder's archives). Returns the name that succeeded,
// or nothing.
std::optional<std::string> tryNameThenBasePath(
    const std::string& name, const std::string& basePath,
    const std::function<bool(const std::string&)>& attempt,
    const std::function<void(const std::string&)>& beforeRetry = {},
    const std::function<bool(const std::string&)>& attemptInArchives = {});

// Every file the program reads is read through the two functions below, under one rule: only a
// regular file is read (a device, pipe or folder could stream without end or block), and never
// more of it than its size. A name that exists but is not a regular file is refused with a line
// in `log`; a name that does not exist is refused silently (callers say what was missing).

// Each takes the folder a relative path is relative to; empty for the working directory.

// Opens a regular file found by the path rules for reading. Null when it cannot be found, opened
// or is not a regular file. `size` receives its size in bytes.
std::FILE* openRegularFile(const std::string& path, Log& log, size_t* size = nullptr,
                           const std::string& folder = {});

// Reads a whole regular file found by the path rules. Returns false when it cannot be opened or
// read, or memory for it runs out (with a line in `log`).
bool readWholeFile(const std::string& path, std::string& contents, Log& log,
                   const std::string& folder = {});

// True when the path names an existing regular file (after the path rules).
bool fileExists(const std::string& path, const std::string& folder = {});

}  // namespace dravik
