// The frame update shared among threads: the pool runs every item once, and a large model
// updated on several threads ends with exactly the floats of the update on one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "base/worker_pool.h"
#include "model/model.h"
#include "synthetic_md5.h"

namespace dravik {
namespace {

TEST(WorkerPool, RunsEveryItemOnceOnDistinctWorkers) {
  for (int workers : {1, 2, 3}) {
    WorkerPool pool(workers);
    EXPECT_EQ(pool.size(), workers);
    for (int count : {0, 1, 5, 1000}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      std::vector<std::atomic<int>> busy(static_cast<size_t>(workers));
      std::atomic<bool> shared{false}, outOfRange{false};
      auto work = [&](int item, int worker) {
        if (worker < 0 || worker >= workers) {
          outOfRange = true;
          return;
        }
        if (busy[worker].fetch_add(1) != 0) shared = true;  // two calls on one worker at once
        runs[item].fetch_add(1);
        busy[worker].fetch_sub(1);
      };
      pool.run(count, work);
      EXPECT_FALSE(outOfRange) << workers << " workers";
      EXPECT_FALSE(shared) << workers << " workers";
      for (int i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "item " << i;
    }
  }
}

TEST(WorkerPool, RethrowsAFailureAfterEveryItemRanAndStaysUsable) {
  WorkerPool pool(2);
  std::atomic<int> ran{0};
  auto failing = [&](int item, int) {
    ran.fetch_add(1);
    if (item == 3) throw std::runtime_error("item 3");
  };
  EXPECT_THROW(pool.run(50, failing), std::runtime_error);
  EXPECT_EQ(ran.load(), 50);
  ran = 0;
  auto fine = [&](int, int) { ran.fetch_add(1); };
  pool.run(20, fine);
  EXPECT_EQ(ran.load(), 20);
}

struct Loaded {
  ModelEnvironment env;
  std::unique_ptr<Model> model;
};

std::unique_ptr<Loaded> loadSynthetic(const bench::TempFile& mesh, const bench::TempFile& anim) {
  auto loaded = std::make_unique<Loaded>();
  loaded->model = std::make_unique<Model>(loaded->env);
  loadModel(*loaded->model, mesh.path().c_str(), anim.path().c_str());
  for (Mesh& m : loaded->model->meshes) m.hasHeight = 1;  // tangents and binormals normalised too
  return loaded;
}

template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Meshes of one size and several; one mesh alone (its skinning shared in vertex ranges, its
// frames on one thread); more meshes than threads.
TEST(SharedUpdate, GivesTheSameFloatsAsOneThread) {
  ModelPose pose;
  for (int meshCount : {1, 3, 5}) {
    SCOPED_TRACE(::testing::Message() << meshCount << " meshes");
    bench::SyntheticMd5Spec shape;
    shape.vertexCount = 42000;
    shape.meshCount = meshCount;
    shape.jointCount = 12;
    bench::TempFile meshFile(bench::syntheticMd5Mesh(shape), ".md5mesh");
    bench::TempFile animFile(bench::syntheticMd5Anim(shape, 24), ".md5anim");
    auto alone = loadSynthetic(meshFile, animFile);
    auto shared = loadSynthetic(meshFile, animFile);
    ASSERT_EQ(alone->model->meshCount(), meshCount);
    ASSERT_TRUE(alone->model->animation10);

    WorkerPool pool(3);
    PoseScratch one, many;
    many.workers = &pool;
    ModelPose alonePose, sharedPose;
    for (double time : {0.0, 0.37, 1.9, 0.05}) {
      animateModel(*alone->model, alonePose, time);
      animateModel(*shared->model, sharedPose, time);
      updateModel(*alone->model, alonePose, one, true, true);
      updateModel(*shared->model, sharedPose, many, true, true);
      for (int m = 0; m < meshCount; ++m) {
        const MeshPose& a = alonePose.meshes[m];
        const MeshPose& b = sharedPose.meshes[m];
        ASSERT_FALSE(a.vertices.empty());
        ASSERT_TRUE(sameBytes(a.vertices, b.vertices)) << "mesh " << m << " at " << time;
        ASSERT_TRUE(sameBytes(a.facePlanes, b.facePlanes)) << "mesh " << m << " at " << time;
        ASSERT_EQ(a.triangleFrames.size(), alone->model->meshes[m].triangles.size());
        ASSERT_TRUE(sameBytes(a.triangleFrames, b.triangleFrames))
            << "mesh " << m << " at " << time;
      }
    }
    // The times pose the model differently: the comparison was not of one pose four times.
    const Vec3 before = alonePose.meshes[0].vertices[0].position;
    animateModel(*alone->model, alonePose, 0.7);
    updateModel(*alone->model, alonePose, one, true, true);
    const Vec3 after = alonePose.meshes[0].vertices[0].position;
    EXPECT_NE(std::memcmp(&before, &after, sizeof(Vec3)), 0);
  }
}

}  // namespace
}  // namespace dravik
