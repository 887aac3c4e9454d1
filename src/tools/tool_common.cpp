/*
 * Tests a path by really opening it, so the system's own permission checks decide and errno
 * supplies the reason.
 */
#include "tools/tool_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dravik {

bool checkWritable(const std::string& path, std::string& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "it is a folder";
    return false;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL fails if another process made the file meanwhile, so `created` never marks a foreign
    // file for the unlink.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  close(fd);
  if (created) unlink(path.c_str());
  return true;
}

}  // namespace dravik
