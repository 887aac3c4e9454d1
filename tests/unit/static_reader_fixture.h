// Shared by the OBJ, ASE and LWO reader tests: a temporary working folder per test (so the
// written fixtures stay apart when tests run in parallel), an environment whose log the test
// reads, and the checks every loaded static model must pass.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace dravik::test {

class StaticReaderTest : public ::testing::Test {
 protected:
  // Writes a file under the test's folder and returns its path.
  std::string write(const std::string& name, const std::string& contents) {
    return scratch_.write(name, contents);
  }

  std::string path(const std::string& name) const { return scratch_.file(name); }

  // What the models made with env_ logged.
  std::string log() { return logged_.contents(); }

  ScratchDir scratch_{ScratchDir::Cwd::Enter};
  const std::filesystem::path dir_ = scratch_.path();
  LogCapture logged_;
  ModelEnvironment env_{logged_};
};

// What the rest of the program relies on after any static load: vertex counts within the arrays,
// corners that name vertices of their own mesh, no joints or weights.
inline void expectConsistent(const Model& model) {
  EXPECT_EQ(model.jointCount(), 0);
  for (int m = 0; m < model.meshCount(); ++m) {
    const Mesh& mesh = model.meshes[m];
    SCOPED_TRACE("mesh " + std::to_string(m));
    ASSERT_GE(mesh.vertexCount, 0);
    ASSERT_LE(mesh.vertexCount, static_cast<int>(mesh.vertices.size()));
    ASSERT_EQ(3 * mesh.triangles.size(), mesh.faceCorners.size());
    EXPECT_EQ(mesh.weightCount(), 0);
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
