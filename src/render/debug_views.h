// What the viewer can show about a model besides the lit image: the mesh analyzer (texture
// seams, duplicated vertices, mirrored texture frames, open edges), the wireframe overlay with
// face and vertex frames, the skeleton of the highlighted joints, and the markers of the animated
// camera's cameras.
//
// Every view is drawn under the model's placement (the caller pushes it) and reads the model
// only; in immediate mode, but for the wireframe overlay, which hands the GL two arrays a mesh.
// A model whose per-mesh arrays do not exist draws nothing; indices that point outside a mesh's
// arrays are skipped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "anim/pose.h"
#include "model/model.h"
#include "render/gl_resources.h"

namespace dravik {

struct GlCaps;

// The animated camera as the frame draws its markers: the camera model (one joint per camera),
// the cameras' pose and the camera in use. The frame gets none while no camera animation is
// loaded.
struct CameraMarkerInput {
  const Model* model = nullptr;
  const ModelPose* pose = nullptr;
  int current = 0;  // joint index of the camera in use
};

// --- What the analyzer marks, shared with the model report -------------------------------------

// Triangles that can be followed: those with three render indices and a record.
inline int checkedTriangleCount(const Mesh& mesh) {
  return static_cast<int>(std::min(mesh.triangles.size(), mesh.renderIndices.size() / 3));
}

// Calls fn(renderVertex) for every corner drawn with a vertex whose texture coordinates differ
// from those of the corner's own vertex: the corners moved across a texture seam.
template <typename Fn>
void forEachSeamCorner(const Mesh& mesh, Fn&& fn) {
  const int vertexTotal = static_cast<int>(mesh.vertices.size());
  const int triangleTotal = checkedTriangleCount(mesh);
  for (int t = 0; t < triangleTotal; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int r = mesh.renderIndices[3 * static_cast<size_t>(t) + k];
      const int c = mesh.triangles[t].corner[k];
      if (r < 0 || r >= vertexTotal || c < 0 || c >= vertexTotal) continue;
      const Vertex& drawn = mesh.vertices[r];
      const Vertex& own = mesh.vertices[c];
      if (drawn.u != own.u || drawn.v != own.v) fn(r);
    }
  }
}

// Calls fn(vertex) once for every read vertex that the file holds again: one of its copies is
// another read vertex with the same texture coordinates.
template <typename Fn>
void forEachDuplicatedVertex(const Mesh& mesh, Fn&& fn) {
  const int readCount = std::min(mesh.vertexCount, static_cast<int>(mesh.vertices.size()));
  for (int i = 0; i < readCount; ++i) {
    const Vertex& vertex = mesh.vertices[i];
    for (const CloneRef& clone : mesh.clonesOf(i)) {
      if (clone.vertex < 0 || clone.vertex >= readCount) continue;
      const Vertex& copy = mesh.vertices[clone.vertex];
      if (copy.u == vertex.u && copy.v == vertex.v) {
        fn(i);
        break;
      }
    }
  }
}

// Edges (pairs of distinct vertices) that more than two triangles run along.
int overSharedEdgeCount(const Mesh& mesh);

// --- Drawing -----------------------------------------------------------------------------------

// Each view draws a model at `pose` (null: as its meshes hold it; see PosedMesh).

// The mesh analyzer of one model: seam points, the frame check (triangles red where the texture
// frame agrees with the normal, cyan where it is mirrored, textured, with the seam points on
// top), then the open edges in yellow over everything. `textures` holds each mesh's names (see
// GlResources::meshTextures); a mesh past its end is drawn untextured.
void drawMeshAnalyzer(const Model& model, const ModelPose* pose, const GlCaps& caps,
                      std::span<const MeshTextures> textures = {});
void drawSeamPoints(const Model& model, const ModelPose* pose);
void drawFrameCheck(const Model& model, const ModelPose* pose,
                    std::span<const MeshTextures> textures = {});
void drawOpenEdges(const Model& model, const ModelPose* pose, const GlCaps& caps);

// One end of a frame line of the wireframe overlay: colour, then position.
struct FrameLineVertex {
  float r, g, b;
  float x, y, z;
};

// The wireframe overlay's arrays: the outlined triangles' corners and the frame lines' ends of
// the mesh being drawn. They only grow, so a steady scene allocates nothing per frame.
struct WireframeScratch {
  std::vector<unsigned> outlineCorners;
  std::vector<FrameLineVertex> lineEnds;
};

// Front-face outlines, each face's frame from its centre (normal white, tangent red, binormal
// blue) and each vertex's frame (light colours for weighted vertices, dark ones for static
// vertices and for clones).
void drawWireframeOverlay(const Model& model, const ModelPose* pose, const GlCaps& caps,
                          WireframeScratch& scratch);

// Bones between highlighted joints and the axes of every highlighted joint at the pose, over
// everything and without writing depth. Joints the pose does not hold are not drawn.
void drawSkeleton(const Model& model, const ModelPose& pose, const GlCaps& caps);

// A frustum outline behind every posed camera, the camera in use drawn wider; over everything
// and without writing depth.
void drawCameraMarkers(std::span<const JointPose> cameras, int current, const GlCaps& caps);

}  // namespace dravik
