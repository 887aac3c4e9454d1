// What the process holds in memory, for the tests that keep it steady: the heap in use (with the
// sanitizers, what their allocator hands out) and the resident size.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; declared here since g++ ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace dravik::test {

// True in the sanitizer build, whose allocator holds freed blocks back for a while: the resident
// size says nothing there.
constexpr bool kSanitizedHeap =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

inline int64_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);  // hblkhd: the mmapped blocks
#endif
}

// VmRSS of /proc/self/status in bytes; nothing when it cannot be read.
inline std::optional<int64_t> residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
  return std::nullopt;
}

}  // namespace dravik::test
