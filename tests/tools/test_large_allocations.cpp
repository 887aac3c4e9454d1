// The programs' operator new (linked into this test program as into each of them) asks for huge
// pages on large blocks, whichever form of new allocates them, and starts the largest on a huge
// page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/large_allocations.h"

namespace dravik {
namespace {

// The flags the kernel keeps for the mapping that holds `address` ("hg": huge pages advised),
// read from /proc/self/smaps; empty when no mapping holds it.
std::string mappingFlags(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2) {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return {};
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

TEST(LargeAllocations, LargeBlocksAreAdvisedHugePagesHoweverTheyAreAllocated) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator serves new in this build";
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  constexpr size_t kBytes = 16 * kLargeAllocation;
  // Through the standard library's allocator, through new[] and through nothrow new.
  std::vector<char> grown(kBytes);
  const std::unique_ptr<char[]> array(new char[kBytes]);
  const std::unique_ptr<char[]> quiet(new (std::nothrow) char[kBytes]);
  ASSERT_NE(quiet, nullptr);
  for (const char* block : {grown.data(), array.get(), quiet.get()}) {
    // A block this large starts on a huge page, so from its first byte on it is advised.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePage, 0u);
    for (const char* at : {block, block + kBytes / 2}) {
      const std::string flags = mappingFlags(at);
      ASSERT_FALSE(flags.empty()) << "no mapping found for the block";
      EXPECT_NE(flags.find(" hg "), std::string::npos) << "flags:" << flags;
    }
  }
}

TEST(LargeAllocations, RunningOutOfMemoryStillThrows) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator serves new in this build";
  // More than any machine has: malloc refuses at once, and new says so the standard way.
  volatile size_t absurd = SIZE_MAX / 2;
  EXPECT_THROW((void)::operator new(absurd), std::bad_alloc);
  EXPECT_EQ(::operator new(absurd, std::nothrow), nullptr);
}

}  // namespace
}  // namespace dravik
