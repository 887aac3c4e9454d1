// Shared by the OBJ, ASE and LWO reader tests: a temporary working folder per test (so the
// debug log and the written fixtures stay apart when tests run in parallel) and the checks
// every loaded static model must pass.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"
#include "model/model.h"

namespace dravik::test {

class StaticReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("dravik_static_") + info->test_suite_name() + "_" +
                       info->name() + "_" + std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    closeLog();
    std::filesystem::current_path(dir_);
  }

  void TearDown() override {
    closeLog();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Writes a file under the test's folder and returns its path.
  std::string write(const std::string& name, const std::string& contents) {
    std::filesystem::path path = dir_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string log() {
    flushLog();
    std::ifstream in(dir_ / "debuglog.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// What the rest of the program relies on after any static load: counts that match the arrays,
// corners that name vertices of their own mesh, no joints or weights.
inline void expectConsistent(const Model& model) {
  EXPECT_EQ(model.jointCount, 0);
  ASSERT_EQ(static_cast<int>(model.meshes.size()), model.meshCount);
  for (int m = 0; m < model.meshCount; ++m) {
    const Mesh& mesh = model.meshes[m];
    SCOPED_TRACE("mesh " + std::to_string(m));
    ASSERT_GE(mesh.vertexCount, 0);
    ASSERT_LE(mesh.vertexCount, static_cast<int>(mesh.vertices.size()));
    ASSERT_EQ(mesh.triangleCount, static_cast<int>(mesh.triangles.size()));
    ASSERT_EQ(3 * mesh.triangles.size(), mesh.faceCorners.size());
    EXPECT_EQ(mesh.weightCount, 0);
    for (const Triangle& t : mesh.triangles)
      for (int c : t.corner) {
        ASSERT_GE(c, 0);
        ASSERT_LT(c, mesh.vertexCount);
      }
  }
}

inline bool samePosition(const Vec3& a, const Vec3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace dravik::test
