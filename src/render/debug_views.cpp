/*
 * Draws diagnostic pictures of a model with fixed-function GL calls, and counts edges shared by
 * too many triangles. The mesh views walk the model's meshes, pair each one with its posed
 * vertices through posedMesh, and take indices and texture data from the mesh but positions from
 * the pose. The skeleton and camera views need joint poses only. GL state is the data all of these
 * share: helpers set what they need and afterwards write fixed values back by hand instead of
 * restoring what they found, so the order of calls matters. The edge count touches no GL state.
 */
#include "render/debug_views.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cassert>
#include <cstdint>
#include <vector>

#include "render/finite_check.h"
#include "render/gl_caps.h"

namespace dravik {

namespace {

constexpr float kSeamPointSize = 3.0f;
constexpr float kFramePointSize = 3.5f;
// Passed as the constant part of glPolygonOffset with a slope factor of 0, so the shift does not
// depend on how steeply a face is tilted. Negative values move the result towards the eye.
constexpr float kOffsetUnits = -40.0f;

int meshTotal(const Model& model) {
  return model.meshCount();
}

int jointTotal(const Model& model) {
  return model.jointCount();
}

// The limit is the mesh's own vertex array, but callers go on to index the posed vertices with i,
// so the posed array must be at least as long as the mesh's.
bool validVertex(const Mesh& mesh, int i) {
  return i >= 0 && i < static_cast<int>(mesh.vertices.size());
}

void vertexAt(const Vec3& p) { glVertex3f(p.x, p.y, p.z); }

void vertexAt(const Vec3& p, const Vec3& d, float scale = 1.0f) {
  glVertex3f(p.x + scale * d.x, p.y + scale * d.y, p.z + scale * d.z);
}

// Jointed models wind their front faces the other way from jointless ones. Culling and every
// glPolygonMode(GL_FRONT, ...) here depend on this, so it has to be set before a model's triangles
// are drawn.
void frontFaceOf(const Model& model) { glFrontFace(model.jointCount() > 0 ? GL_CW : GL_CCW); }

// Cube maps and 2D textures off on unit 1; unit 0 active.
void upperUnitOff(const GlCaps& caps) {
  // Without multitexture there is no unit 1 to switch off, and the entry point is tested before it
  // is called through.
  if (!caps.hasMultitexture || !caps.glActiveTextureARB) return;
  caps.glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDisable(GL_TEXTURE_2D);
  caps.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// The state of the lines drawn over everything (skeleton, camera markers, open edges).
void beginOverEverything(const GlCaps& caps) {
  glDisable(GL_LIGHTING);
  upperUnitOff(caps);
  glDisable(GL_TEXTURE_2D);
  // GL_ALWAYS lets the lines show through the surface. With depth writes off as well, they leave
  // the depth buffer as it was for whatever is drawn next.
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
}

// Writes fixed values, not the ones found by beginOverEverything; lighting stays off. White
// matters because a leftover line colour would tint the next modulated texture. Line width is left
// to the callers.
void endOverEverything() {
  glEnable(GL_TEXTURE_2D);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glColor4f(1, 1, 1, 1);
}

void seamPointsOfMesh(const PosedMesh& posed) {
  const Mesh& mesh = posed.mesh;
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glPolygonOffset(0, kOffsetUnits);
  glEnable(GL_POLYGON_OFFSET_POINT);
  glPolygonMode(GL_FRONT, GL_POINT);
  glPointSize(kSeamPointSize);

  glColor4f(1, 1, 1, 1);
  glBegin(GL_POINTS);
  // Seams are found from the mesh's texture coordinates, and only the position comes from the
  // pose, so the dots follow the animation. A vertex is emitted once per seam corner that uses it,
  // hence possibly several times.
  forEachSeamCorner(mesh, [&](int r) { vertexAt(posed.vertices[r].position); });
  glEnd();

  glColor4f(1, 0.6f, 0.3f, 1);
  glBegin(GL_POINTS);
  forEachDuplicatedVertex(mesh, [&](int i) { vertexAt(posed.vertices[i].position); });
  glEnd();

  glPointSize(1);
  glDisable(GL_POLYGON_OFFSET_POINT);
  glPolygonMode(GL_FRONT, GL_LINE);
  glPolygonMode(GL_FRONT, GL_FILL);
}

void frameCheckOfMesh(const Model& model, const PosedMesh& posed, unsigned diffuseTexture) {
  const Mesh& mesh = posed.mesh;
  glDisable(GL_ALPHA_TEST);
  // Name 0 selects the default texture object; as long as that has no image, texturing acts as if
  // disabled and the triangles show their plain tint.
  glBindTexture(GL_TEXTURE_2D, diffuseTexture);
  glEnable(GL_TEXTURE_2D);
  // Modulation multiplies the texture by the triangle's colour, so the picture stays readable
  // inside the tint: a texel of (0.5, 0.5, 0.5) under cyan (0, 1, 1) becomes (0, 0.5, 0.5).
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_LIGHTING);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_NORMALIZE);
  glDisable(GL_BLEND);

  const bool skeletal = model.jointCount() > 0;
  const int triangleTotal = checkedTriangleCount(mesh);
  // One size test covers the whole loop: the highest index read is 3 * triangleTotal - 1, so 10
  // triangles need 30 entries. A shorter array is not used at all, and the vertices' own
  // coordinates serve instead.
  const bool corners = mesh.faceCorners.size() >= 3 * static_cast<size_t>(triangleTotal);
  glBegin(GL_TRIANGLES);
  for (int t = 0; t < triangleTotal; ++t) {
    const int* drawn = &mesh.renderIndices[3 * static_cast<size_t>(t)];
    if (!validVertex(mesh, drawn[0]) || !validVertex(mesh, drawn[1]) ||
        !validVertex(mesh, drawn[2]))
      continue;
    if (mesh.triangles[t].frameAgrees)
      glColor3f(1, 0, 0);
    else
      glColor3f(0, 1, 1);
    for (int k = 0; k < 3; ++k) {
      const Vertex& v = posed.vertices[drawn[k]];
      glNormal3f(v.normal.x, v.normal.y, v.normal.z);
      if (skeletal || !corners) {
        glTexCoord2f(v.u, v.v);
      } else {
        const FaceCorner& corner = mesh.faceCorners[3 * static_cast<size_t>(t) + k];
        glTexCoord2f(corner.u, corner.v);
      }
      vertexAt(v.position);
    }
  }
  glEnd();

  glDisable(GL_NORMALIZE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Keeps the last triangle's red or cyan from tinting what is drawn later.
  glColor4f(1, 1, 1, 1);
  seamPointsOfMesh(posed);
}

// A line end of the wireframe overlay's frames, in the layout the GL reads (colour, then
// position).
void lineEnd(std::vector<FrameLineVertex>& out, const float colour[3], const Vec3& p) {
  out.push_back({colour[0], colour[1], colour[2], p.x, p.y, p.z});
}

// The far end, p + d. GL_LINES pairs consecutive entries, so each near end must be followed
// directly by its far end; one stray entry would shift the pairing of every line after it.
void lineEnd(std::vector<FrameLineVertex>& out, const float colour[3], const Vec3& p,
             const Vec3& d) {
  out.push_back({colour[0], colour[1], colour[2], p.x + d.x, p.y + d.y, p.z + d.z});
}

// One vertex's frame lines; tangent and binormal only when asked.
void vertexFrame(std::vector<FrameLineVertex>& out, const Vertex& v, bool light, bool tangents) {
  // Here the normal leans to red, the tangent to green and the binormal to blue, unlike the face
  // frames, where the normal is white and the tangent red. The light variant adds 0.5 to each
  // channel.
  const float normal[3] = {light ? 1.0f : 0.5f, light ? 0.7f : 0.2f, light ? 0.7f : 0.2f};
  lineEnd(out, normal, v.position);
  lineEnd(out, normal, v.position, v.normal);
  if (!tangents) return;
  const float tangent[3] = {light ? 0.7f : 0.2f, light ? 1.0f : 0.5f, light ? 0.7f : 0.2f};
  lineEnd(out, tangent, v.position);
  lineEnd(out, tangent, v.position, v.tangent);
  const float binormal[3] = {light ? 0.7f : 0.2f, light ? 0.7f : 0.2f, light ? 1.0f : 0.5f};
  lineEnd(out, binormal, v.position);
  lineEnd(out, binormal, v.position, v.binormal);
}

// Two draws a mesh: the front faces' outlines (triangles in line mode, pulled in front of the
// surface), then every frame line, the faces' from their centres (normal white, tangent red,
// binormal blue) and then the vertices'. A pixel shows the nearest fragment whatever the order,
// so this is the picture of outline and frame drawn triangle by triangle, except where an outline
// and an earlier triangle's frame line meet at one depth value: the later of the two wins such a
// tie, which is now the frame line.
void wireframeOfMesh(const PosedMesh& posed, const GlCaps& caps, WireframeScratch& scratch) {
  const Mesh& mesh = posed.mesh;
  const std::span<const Vertex> vertices = posed.vertices;
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  upperUnitOff(caps);
  glPointSize(kFramePointSize);
  glPolygonMode(GL_FRONT, GL_LINE);
  // The offset acts on polygons rasterised as lines, not on GL_LINES primitives, so it moves the
  // outlines while the frame lines keep their true depth.
  glPolygonOffset(0, kOffsetUnits);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_POLYGON_OFFSET_LINE);

  // The corner list is handed to glDrawElements as GL_UNSIGNED_INT, so its elements must have
  // exactly that size.
  static_assert(sizeof(unsigned) == sizeof(GLuint));
  std::vector<unsigned>& corners = scratch.outlineCorners;
  std::vector<FrameLineVertex>& lines = scratch.lineEnds;
  // Emptied for each mesh: leftover corners would index into another mesh's vertices. Clearing
  // keeps the capacity.
  corners.clear();
  lines.clear();
  const float white[3] = {1, 1, 1}, red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
  // The loop reads a triangle and a face plane at the same index, so it stops at the shorter
  // array.
  const int triangleCount =
      static_cast<int>(std::min(mesh.triangles.size(), posed.facePlanes.size()));
  // A skeletal mesh's own frames of this pose, when the update made them; else the triangles'.
  const bool posedFrames = posed.triangleFrames.size() >= static_cast<size_t>(triangleCount);
  for (int t = 0; t < triangleCount; ++t) {
    const Triangle& tri = mesh.triangles[t];
    if (!validVertex(mesh, tri.corner[0]) || !validVertex(mesh, tri.corner[1]) ||
        !validVertex(mesh, tri.corner[2]))
      continue;
    const Vec3& p0 = vertices[tri.corner[0]].position;
    const Vec3& p1 = vertices[tri.corner[1]].position;
    const Vec3& p2 = vertices[tri.corner[2]].position;
    const float third = 0.33333334f;
    // The centroid, where the face's three frame lines start: corner x values of 0, 3 and 6 give
    // 3.
    const Vec3 m = {(p0.x + p1.x + p2.x) * third, (p0.y + p1.y + p2.y) * third,
                    (p0.z + p1.z + p2.z) * third};
    for (int k = 0; k < 3; ++k) corners.push_back(static_cast<GLuint>(tri.corner[k]));
    lineEnd(lines, white, m);
    lineEnd(lines, white, m, posed.facePlanes[t].normal);
    lineEnd(lines, red, m);
    lineEnd(lines, red, m, posedFrames ? posed.triangleFrames[t].tangent : tri.tangent);
    lineEnd(lines, blue, m);
    lineEnd(lines, blue, m, posedFrames ? posed.triangleFrames[t].binormal : tri.binormal);
  }

  const bool tangents = caps.hasDot3 && caps.hasCubeMap && caps.hasMultitexture &&
                        (mesh.hasHeight || mesh.hasLocalNormals);
  // The two clamps build on each other: readCount never exceeds the posed array, so the second
  // clamp's lower bound cannot pass its upper one, which std::clamp requires. With counts of 100
  // and 120 but 110 posed vertices, they give 100 and 110; a render count below 100 gives 100, and
  // no clones are drawn.
  const int readCount = std::clamp(mesh.vertexCount, 0, static_cast<int>(vertices.size()));
  const int renderCount =
      std::clamp(mesh.renderVertexCount, readCount, static_cast<int>(vertices.size()));
  for (int i = 0; i < readCount; ++i) {
    const Vertex& v = vertices[i];
    vertexFrame(lines, v, v.weightCount >= 1, tangents);
  }
  for (int i = readCount; i < renderCount; ++i) vertexFrame(lines, vertices[i], false, tangents);

  glEnableClientState(GL_VERTEX_ARRAY);
  // An empty list must skip the draw, since base may then be null. The same goes for lines[0]
  // below.
  if (!corners.empty()) {
    const Vertex* base = vertices.data();
    assert(finiteFloats(&base->position.x, 3, vertices.size(), sizeof(Vertex)));
    glColor3f(1, 1, 1);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &base->position);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(corners.size()), GL_UNSIGNED_INT,
                   corners.data());
  }
  if (!lines.empty()) {
    assert(finiteFloats(&lines[0].x, 3, lines.size(), sizeof(FrameLineVertex)));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, sizeof(FrameLineVertex), &lines[0].r);
    glVertexPointer(3, GL_FLOAT, sizeof(FrameLineVertex), &lines[0].x);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
    glDisableClientState(GL_COLOR_ARRAY);
  }
  // The mesh's array may move before the next draw (a reload): leave no pointer into it.
  glDisableClientState(GL_VERTEX_ARRAY);

  glEnable(GL_TEXTURE_2D);
  glDepthFunc(GL_LESS);
  glPolygonMode(GL_FRONT, GL_FILL);
  // Drawing with a colour array enabled leaves the current colour undefined, so it has to be set
  // again here.
  glColor4f(1, 1, 1, 1);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_POLYGON_OFFSET_LINE);
}

// The nine floats are stored column by column: c = 1 picks elements 3, 4 and 5, the joint's second
// axis.
Vec3 column(const float rotation[9], int c) {
  return {rotation[3 * c], rotation[3 * c + 1], rotation[3 * c + 2]};
}

}  // namespace

// Triangles (0,1,2), (1,0,3) and (0,1,4) over five vertices give start = 0, 6, 9, 9, 9, 9. Vertex
// 0's group, once sorted, is 1, 1, 1, 2, 3, 4; the run of three 1s is edge 0-1, and the result is
// 1.
int overSharedEdgeCount(const Mesh& mesh) {
  const int vertexTotal = static_cast<int>(mesh.vertices.size());
  const int triangleTotal = mesh.triangleCount();
  // Run twice, first to count and then to fill. Both runs must report the same edges, or the fill
  // would spill out of the groups sized by the count. Ordering the ends makes p-q and q-p one
  // edge.
  auto forEachEdge = [&](auto&& use) {
    for (int t = 0; t < triangleTotal; ++t) {
      const Triangle& tri = mesh.triangles[t];
      for (int e = 0; e < 3; ++e) {
        const int p = tri.corner[e], q = tri.corner[(e + 1) % 3];
        if (p < 0 || q < 0 || p >= vertexTotal || q >= vertexTotal || p == q) continue;
        use(std::min(p, q), std::max(p, q));
      }
    }
  };
  // The edges grouped by their lower vertex (a counting sort), then each small group sorted by
  // the higher one: runs of one edge are adjacent without sorting every edge of the mesh.
  std::vector<uint32_t> start(static_cast<size_t>(vertexTotal) + 1, 0);
  // Counting one slot higher lets the running sum below turn start[v] into the beginning of v's
  // group and start[v + 1] into its end.
  forEachEdge([&](int lo, int) { ++start[lo + 1]; });
  for (int v = 0; v < vertexTotal; ++v) start[v + 1] += start[v];
  std::vector<uint32_t> higher(start[vertexTotal]);
  {
    // Write cursors, one per vertex, advanced as the groups fill. They are a copy because start is
    // still needed for the group bounds; its last entry is only an end mark and gets no cursor.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    forEachEdge([&](int lo, int hi) { higher[fill[lo]++] = static_cast<uint32_t>(hi); });
  }
  int count = 0;
  for (int v = 0; v < vertexTotal; ++v) {
    const auto group = higher.begin() + start[v], groupEnd = higher.begin() + start[v + 1];
    std::sort(group, groupEnd);
    for (auto i = group; i != groupEnd;) {
      auto j = i;
      while (j != groupEnd && *j == *i) ++j;
      if (j - i > 2) ++count;
      i = j;
    }
  }
  return count;
}

void drawSeamPoints(const Model& model, const ModelPose* pose) {
  if (!model.hasMeshArrays()) return;
  frontFaceOf(model);
  for (int m = 0; m < meshTotal(model); ++m) seamPointsOfMesh(posedMesh(model, pose, m));
}

void drawFrameCheck(const Model& model, const ModelPose* pose,
                    std::span<const MeshTextures> textures) {
  if (!model.hasMeshArrays()) return;
  frontFaceOf(model);
  for (int m = 0; m < meshTotal(model); ++m)
    frameCheckOfMesh(model, posedMesh(model, pose, m),
                     static_cast<size_t>(m) < textures.size() ? textures[m].diffuse : 0);
}

void drawOpenEdges(const Model& model, const ModelPose* pose, const GlCaps& caps) {
  if (!model.hasMeshArrays()) return;
  beginOverEverything(caps);
  glColor3f(0.9f, 0.8f, 0.2f);
  glLineWidth(2);
  for (int m = 0; m < meshTotal(model); ++m) {
    const PosedMesh posed = posedMesh(model, pose, m);
    const Mesh& mesh = posed.mesh;
    glBegin(GL_LINES);
    for (const Edge& edge : mesh.edges) {
      // A triangle1 of -1 means no second triangle borders the edge, which is what makes it open.
      if (edge.triangle1 != -1) continue;
      if (!validVertex(mesh, edge.a) || !validVertex(mesh, edge.b)) continue;
      vertexAt(posed.vertices[edge.a].position);
      vertexAt(posed.vertices[edge.b].position);
    }
    glEnd();
  }
  endOverEverything();
  // endOverEverything does not reset the width, so it is done here.
  glLineWidth(1);
}

void drawMeshAnalyzer(const Model& model, const ModelPose* pose, const GlCaps& caps,
                      std::span<const MeshTextures> textures) {
  drawSeamPoints(model, pose);
  drawFrameCheck(model, pose, textures);
  // Has to come last: the edges write no depth, so triangles drawn after them would paint over
  // them.
  drawOpenEdges(model, pose, caps);
}

void drawWireframeOverlay(const Model& model, const ModelPose* pose, const GlCaps& caps,
                          WireframeScratch& scratch) {
  if (!model.hasMeshArrays()) return;
  frontFaceOf(model);
  for (int m = 0; m < meshTotal(model); ++m)
    wireframeOfMesh(posedMesh(model, pose, m), caps, scratch);
}

void drawSkeleton(const Model& model, const ModelPose& pose, const GlCaps& caps) {
  // Both arrays are indexed by j and by parent below, so the shorter one sets the limit. No mesh
  // is read, hence no check for mesh arrays.
  const int joints = std::min(jointTotal(model), static_cast<int>(pose.joints.size()));
  beginOverEverything(caps);
  for (int j = 0; j < joints; ++j) {
    const Joint& joint = model.joints[j];
    if (!joint.highlighted) continue;
    const JointPose& posed = pose.joints[j];
    const Vec3& p = posed.position;
    const int parent = joint.parent;
    // A bone needs both of its ends highlighted. The range test also covers a joint without a
    // parent (negative index) and a parent the pose does not reach.
    if (parent >= 0 && parent < joints && model.joints[parent].highlighted) {
      glLineWidth(2);
      glColor3f(0.6f, 0.6f, 1);
      glBegin(GL_LINES);
      vertexAt(pose.joints[parent].position);
      vertexAt(p);
      glEnd();
      // Line width cannot change between glBegin and glEnd, so the bone has its own batch and the
      // axes start a new one at width 1.
      glLineWidth(1);
    }
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    glBegin(GL_LINES);
    for (int axis = 0; axis < 3; ++axis) {
      glColor3fv(colours[axis]);
      vertexAt(p);
      // Each axis line is 4 units long for a unit column: a joint at (10, 0, 0) with no rotation
      // gets its red line to (14, 0, 0).
      vertexAt(p, column(posed.rotation, axis), 4);
    }
    glEnd();
  }
  endOverEverything();
}

void drawCameraMarkers(std::span<const JointPose> cameras, int current, const GlCaps& caps) {
  const int count = static_cast<int>(cameras.size());
  beginOverEverything(caps);
  glColor3f(1, 1, 1);
  for (int j = 0; j < count; ++j) {
    const JointPose& joint = cameras[j];
    const Vec3& p = joint.position;
    const Vec3 x = column(joint.rotation, 0);
    const Vec3 y = column(joint.rotation, 1);
    const Vec3 z = column(joint.rotation, 2);
    // A point p + a x + b y + c z.
    auto at = [&](float a, float b, float c) {
      return Vec3{p.x + a * x.x + b * y.x + c * z.x, p.y + a * x.y + b * y.y + c * z.y,
                  p.z + a * x.z + b * y.z + c * z.z};
    };
    // The square behind the eye and the far end of the frustum, corner by corner.
    const Vec3 back[4] = {at(-2, 2, 2), at(-2, 2, -2), at(-2, -2, -2), at(-2, -2, 2)};
    // The outline opens along the joint's own x axis: for an unrotated camera at the origin, a
    // square of side 4 at x = -2 widens to side 8 at x = 2. Both lists go round the corners in the
    // same order, so joining equal indices gives the four slanted edges without crossing.
    const Vec3 front[4] = {at(2, 4, 4), at(2, 4, -4), at(2, -4, -4), at(2, -4, 4)};
    // A current index outside the list simply leaves every marker thin.
    glLineWidth(j == current ? 3.0f : 1.0f);
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < 4; ++k) vertexAt(back[k]);
    // A line strip does not close itself, so the first corner is repeated.
    vertexAt(back[0]);
    glEnd();
    glBegin(GL_LINES);
    for (int k = 0; k < 4; ++k) {
      vertexAt(front[k]);
      vertexAt(back[k]);
    }
    glEnd();
    glLineWidth(1);
  }
  endOverEverything();
}

}  // namespace dravik
