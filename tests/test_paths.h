// Where the tests find their input files.
#pragma once

#include <filesystem>
#include <string>

namespace dravik::test {

// The shared folder of real model files made by others; empty when this machine has none.
inline std::string testdataDir() { return DRAVIK_TESTDATA_DIR; }

inline std::string testdataFile(const std::string& relative) {
  return std::string(DRAVIK_TESTDATA_DIR) + "/" + relative;
}

inline bool haveTestdata() {
  return !std::string(DRAVIK_TESTDATA_DIR).empty() &&
         std::filesystem::exists(std::string(DRAVIK_TESTDATA_DIR) + "/README.md");
}

}  // namespace dravik::test

// Skips a test that needs the shared model files when this machine has none.
#define REQUIRE_TESTDATA()                                                     \
  do {                                                                         \
    if (!::dravik::test::haveTestdata()) GTEST_SKIP() << "no shared testdata"; \
  } while (0)
