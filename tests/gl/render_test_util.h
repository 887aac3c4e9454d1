// Helpers for the render tests: capabilities of the test context, pixel read-back and a
// hand-made textured quad model.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/gl_test_context.h"
#include "model/model.h"
#include "render/gl_caps.h"

namespace dravik::test {

inline GlCaps detectTestCaps(HeadlessPlatform& platform) {
  GlCaps caps;
  detectCapabilities(caps, platform);
  return caps;
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // bottom row first
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  bool lit(int x, int y, int threshold = 40) const {
    const uint8_t* p = at(x, y);
    return p[0] > threshold || p[1] > threshold || p[2] > threshold;
  }
};

inline Pixels readPixels(int width, int height) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.rgba.resize(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  return p;
}

// A 2 x 2 texture of one colour.
inline GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t texels[12] = {r, g, b, r, g, b, r, g, b, r, g, b};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

// A static model with one square mesh from (x0, y0) to (x1, y1) at height z, facing +z and
// wound counter-clockwise seen from +z.
inline std::unique_ptr<Model> quadModel(float x0, float y0, float x1, float y1, float z) {
  auto model = std::make_unique<Model>();
  model->meshes.resize(1);
  Mesh& mesh = model->meshes[0];
  const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
  mesh.vertices.resize(4);
  for (int i = 0; i < 4; ++i) {
    mesh.vertices[i].position = {corners[i][0], corners[i][1], z};
    mesh.vertices[i].u = corners[i][2];
    mesh.vertices[i].v = corners[i][3];
    mesh.vertices[i].normal = {0, 0, 1};
  }
  mesh.vertexCount = mesh.renderVertexCount = 4;
  mesh.renderIndices = {0, 1, 2, 0, 2, 3};
  mesh.triangles.resize(2);
  mesh.skinnable = 1;
  return model;
}

// A static quad mesh from (x0, y0) to (x1, y1) at height z facing +z, with a tangent frame along
// the axes, its two triangles and its five edges.
inline void addQuadMesh(Model& model, float x0, float y0, float x1, float y1, float z) {
  Mesh mesh;
  const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
  mesh.vertices.resize(4);
  for (int i = 0; i < 4; ++i) {
    Vertex& v = mesh.vertices[i];
    v.position = {corners[i][0], corners[i][1], z};
    v.u = corners[i][2];
    v.v = corners[i][3];
    v.normal = {0, 0, 1};
    v.tangent = {1, 0, 0};
    v.binormal = {0, 1, 0};
  }
  mesh.vertexCount = mesh.renderVertexCount = 4;
  mesh.renderIndices = {0, 1, 2, 0, 2, 3};
  mesh.triangles.resize(2);
  const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) mesh.triangles[t].corner[k] = tris[t][k];
    mesh.facePlanes.push_back({{0, 0, 1}, mesh.vertices[tris[t][0]].position});
    mesh.triangles[t].tangent = {1, 0, 0};
    mesh.triangles[t].binormal = {0, 1, 0};
  }
  // a -> b in the order triangle0 runs along the edge.
  mesh.edges = {{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, 1}, {2, 3, 1, -1}, {3, 0, 1, -1}};
  mesh.indexEdgeFaces();
  mesh.faceCorners.resize(6);
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      const Vertex& v = mesh.vertices[tris[t][k]];
      mesh.faceCorners[3 * t + k] = {v.position, v.u, v.v};
    }
  mesh.skinnable = 1;
  mesh.frameReady = 1;  // a static mesh keeps the frame given here
  model.meshes.push_back(std::move(mesh));
}

}  // namespace dravik::test
