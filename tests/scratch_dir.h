// A fresh folder for one test: made empty when the test starts, removed with everything in it
// when the test ends. Optionally it is the working folder for its lifetime, so relative file
// names (and the log file of a tool run in it) land inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/log.h"


namespace dravik::test {

// For calls whose log lines a test does not look at. It keeps nothing, so tests share it.
inline Log& unreadLog() {
  static NoLog log;
  return log;
}

// The whole file as bytes; empty when it does not exist or cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes `text` byte for byte, making missing parent folders first. Returns the file's path.
inline std::string writeFile(const std::filesystem::path& file, const std::string& text) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

class ScratchDir {
 public:
  enum class Cwd {
    Keep,   // the working folder stays where it is
    Enter,  // the scratch folder is the working folder until destruction
  };

  // The folder is named after the running test (or suite), the process and a per-process
  // counter, so tests running in parallel, repeated runs and several folders in one test never
  // share one. `tag` only makes the name easier to recognise.
  explicit ScratchDir(Cwd cwd = Cwd::Keep, std::string_view tag = {})
      : path_(std::filesystem::temp_directory_path() / uniqueName(tag)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    if (cwd == Cwd::Enter) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }

  ~ScratchDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder's absolute path.
  const std::filesystem::path& path() const { return path_; }

  // The absolute name of `relative` inside the folder; nothing is created.
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }

  // Writes a file inside the folder (making its parent folders) and returns its absolute name.
  std::string write(const std::string& relative, const std::string& text) const {
    return writeFile(path_ / relative, text);
  }

  // A file inside the folder as bytes; empty when it is missing.
  std::string read(const std::string& relative) const { return readFile(path_ / relative); }

  // The folder's debuglog.txt, as a tool run in this folder or a viewer whose scene is here
  // writes it.
  std::string log() const { return read("debuglog.txt"); }

 private:
  static std::string uniqueName(std::string_view tag) {
    static std::atomic<int> counter{0};
    std::string name = "dravik";
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (const ::testing::TestInfo* info = unit->current_test_info()) {
      name = name + "_" + info->test_suite_name() + "_" + info->name();
    } else if (const ::testing::TestSuite* suite = unit->current_test_suite()) {
      name = name + "_" + suite->name();
    }
    if (!tag.empty()) name = name + "_" + std::string(tag);
    if (name.size() > 160) name.resize(160);  // stays well inside a file name's limit
    name += "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    for (char& c : name)  // parameterised names hold '/'
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    return name;
  }

  std::filesystem::path path_;
  std::filesystem::path previous_;  // empty unless the folder was entered
};

}  // namespace dravik::test
