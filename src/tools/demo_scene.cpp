/*
 * Generates a small complete scene from code alone: an eight-joint character with a walk cycle, a
 * tiled floor, their textures, a projected light picture and the scene.txt that ties them
 * together. writeDemoScene creates the folders and then runs the writers in sequence, stopping at
 * the first failure. Geometry is built from boxes and quads into a DemoMesh, which md5Mesh turns
 * into text, while md5Anim samples the walk formulas frame by frame. The joint table kJoints is
 * shared by mesh weights, skeleton and animation, and the atlas regions are shared by the mesh and
 * the texture painter, so a change to either table reaches both sides.
 */
#include "tools/demo_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "model/tga.h"

namespace dravik {

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// Skeleton of the character: joints in model space, all with the identity bind orientation, so a
// weight's offset is simply the vertex minus the joint position.

struct DemoJoint {
  const char* name;
  // Index into the same table, -1 for the root. Parents stand before their children.
  int parent;
  float x, y, z;
};

// The values index kJoints and are also the joint numbers written into the mesh and animation
// files, so this order must match the rows of the table.
enum JointId { Origin, Pelvis, Chest, Head, ArmL, ArmR, LegL, LegR, JointCount };

constexpr DemoJoint kJoints[JointCount] = {
    {"origin", -1, 0, 0, 0},   {"pelvis", 0, 0, 0, 20},  {"chest", 1, 0, 0, 36},
    {"head", 2, 0, 0, 50},     {"arm_l", 2, 10, 0, 48},  {"arm_r", 2, -10, 0, 48},
    {"leg_l", 1, 4, 0, 20},    {"leg_r", 1, -4, 0, 20},
};

// ---------------------------------------------------------------------------------------------
// Meshes.

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// One joint's pull on a vertex. The biases of a vertex add up to 1, and the offset is measured
// from that joint.
struct DemoWeight {
  int joint;
  float bias;
  V3 offset;
};

struct DemoVertex {
  float u, t;  // t counts up from the bottom of the texture; the file stores v = 1 - t
  std::vector<DemoWeight> weights;
};

struct DemoMesh {
  std::string shader;
  std::vector<DemoVertex> vertices;
  std::vector<std::array<int, 3>> triangles;
};

// A texture rectangle [u0, u1] x [t0, t1].
struct Region {
  float u0, t0, u1, t1;
};

// Weights of a point: one joint, or two blended by `blend` (the second joint's share).
std::vector<DemoWeight> weightsAt(V3 p, int joint, int blendJoint, float blend) {
  // Example: the torso corner (-8, -5, 20) lies at (-8, -5, -16) from the chest at z 36 and at
  // (-8, -5, 0) from the pelvis at z 20.
  auto offset = [&](int j) {
    return V3{p.x - kJoints[j].x, p.y - kJoints[j].y, p.z - kJoints[j].z};
  };
  // Without a share for the second joint a single full weight is stored, which keeps zero weights
  // out of the file.
  if (blendJoint < 0 || blend <= 0) return {{joint, 1.0f, offset(joint)}};
  return {{joint, 1.0f - blend, offset(joint)}, {blendJoint, blend, offset(blendJoint)}};
}

// One quad seen from outside with `right` and `up` spanning it, wound clockwise as seen from
// outside (the front-face rule of skeletal models).
void addQuad(DemoMesh& mesh, V3 origin, V3 right, V3 up, Region region, int joint,
             int blendJoint = -1, float blendBelow = -1e9f) {
  // Indices in the mesh count from its first vertex, so the quad's corners start at the number of
  // vertices already there.
  int first = static_cast<int>(mesh.vertices.size());
  // Corners run counter-clockwise from the origin: lower left, lower right, upper right, upper
  // left. The triangles below name them in reverse, 0-3-2 and 0-2-1, to get the clockwise winding.
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& c : st) {
    V3 p = origin + right * c[0] + up * c[1];
    // The default threshold lies far below any point of the demo, so quads that name no limit stay
    // rigid.
    float blend = p.z <= blendBelow ? 0.5f : 0.0f;
    mesh.vertices.push_back({region.u0 + (region.u1 - region.u0) * c[0],
                             region.t0 + (region.t1 - region.t0) * c[1],
                             weightsAt(p, joint, blendJoint, blend)});
  }
  mesh.triangles.push_back({first, first + 3, first + 2});
  mesh.triangles.push_back({first, first + 2, first + 1});
}

// A box with its own texture region per face (the front face may have another one). Each face
// has its own vertices, so every box edge is a texture seam.
void addBox(DemoMesh& mesh, V3 lo, V3 hi, int joint, Region sides, Region front,
            int blendJoint = -1, float blendBelow = -1e9f) {
  float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
  auto quad = [&](V3 origin, V3 right, V3 up, Region r) {
    addQuad(mesh, origin, right, up, r, joint, blendJoint, blendBelow);
  };
  // For each face, right x up points out of the box; here y x z = x. Swapping or negating one of
  // the two vectors would turn the face inside out.
  quad({hi.x, lo.y, lo.z}, {0, dy, 0}, {0, 0, dz}, sides);    // +x
  quad({lo.x, hi.y, lo.z}, {0, -dy, 0}, {0, 0, dz}, sides);   // -x
  quad({hi.x, hi.y, lo.z}, {-dx, 0, 0}, {0, 0, dz}, sides);   // +y (back)
  quad({lo.x, lo.y, lo.z}, {dx, 0, 0}, {0, 0, dz}, front);    // -y (front, towards the camera)
  quad({lo.x, lo.y, hi.z}, {dx, 0, 0}, {0, dy, 0}, sides);    // +z
  quad({lo.x, hi.y, lo.z}, {dx, 0, 0}, {0, -dy, 0}, sides);   // -z
}

// Texture atlas of the character (t upwards).
constexpr Region kTorso = {0.0f, 0.0f, 0.5f, 0.5f};
// The regions here are whole blocks of the atlas that do not overlap. Its upper right quarter
// belongs to no region and no face uses it.
constexpr Region kHeadSide = {0.5f, 0.0f, 0.75f, 0.25f};
constexpr Region kFace = {0.75f, 0.0f, 1.0f, 0.25f};
constexpr Region kLimb = {0.5f, 0.25f, 1.0f, 0.5f};
constexpr Region kBack = {0.0f, 0.5f, 0.5f, 1.0f};

// Six boxes of six quads give 144 vertices and 72 triangles. Small gaps, such as torso top 50 to
// head bottom 51, keep neighbouring boxes from sharing a plane in the bind pose.
DemoMesh characterMesh() {
  DemoMesh mesh;
  mesh.shader = "models/demo/skin";
  // The torso's lower corners bend half with the pelvis.
  addBox(mesh, {-8, -5, 20}, {8, 5, 50}, Chest, kBack, kTorso, Pelvis, 20.5f);
  addBox(mesh, {-6, -6, 51}, {6, 6, 63}, Head, kHeadSide, kFace);
  addBox(mesh, {9, -2.5f, 24}, {14, 2.5f, 49}, ArmL, kLimb, kLimb);
  addBox(mesh, {-14, -2.5f, 24}, {-9, 2.5f, 49}, ArmR, kLimb, kLimb);
  addBox(mesh, {1, -3, 0}, {7, 3, 19.5f}, LegL, kLimb, kLimb);
  addBox(mesh, {-7, -3, 0}, {-1, 3, 19.5f}, LegR, kLimb, kLimb);
  return mesh;
}

// Covers -120 to 120 in x and y with 12 x 12 cells of 20 units. Right is +x and up is +y, so the
// quads face +z, and they all hang on joint 0.
DemoMesh floorMesh() {
  DemoMesh mesh;
  mesh.shader = "models/demo/floor";
  constexpr int kCells = 12;
  constexpr float kHalf = 120, kStep = 2 * kHalf / kCells;
  constexpr float kRepeat = 0.5f;  // texture repeats every two cells
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      V3 origin = {-kHalf + i * kStep, -kHalf + j * kStep, 0};
      // Coordinates run on from cell to cell and reach 6 at the far edge, so the floor relies on
      // the texture repeating outside 0..1.
      Region r = {i * kRepeat, j * kRepeat, (i + 1) * kRepeat, (j + 1) * kRepeat};
      addQuad(mesh, origin, {kStep, 0, 0}, {0, kStep, 0}, r, 0);
    }
  return mesh;
}

// Fixed notation with six decimals, so tiny values come out as 0.000000 and not with an exponent.
std::string formatFloat(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
  return text;
}

// Writes a skeleton and one mesh as MD5 text. Vertices refer to runs in a weight list that follows
// later, so the weights are walked twice in the same order: once to number them, once to print
// them.
std::string md5Mesh(const std::vector<DemoJoint>& joints, const DemoMesh& mesh) {
  std::ostringstream out;
  out << "MD5Version 10\n";
  out << "commandline \"dravik-demo\"\n\n";
  out << "numJoints " << joints.size() << "\n";
  out << "numMeshes 1\n\n";
  out << "joints {\n";
  for (const DemoJoint& j : joints)
    out << "\t\"" << j.name << "\"\t" << j.parent << " ( " << formatFloat(j.x) << " "
        << formatFloat(j.y) << " " << formatFloat(j.z) << " ) ( 0.000000 0.000000 0.000000 )\n";
  out << "}\n\n";
  out << "mesh {\n";
  out << "\tshader \"" << mesh.shader << "\"\n\n";
  out << "\tnumverts " << mesh.vertices.size() << "\n";
  // Running start index. With 1, 2 and 1 weights the first three vertices start at 0, 1 and 3;
  // after the loop it is the total needed for numweights.
  int weight = 0;
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const DemoVertex& v = mesh.vertices[i];
    out << "\tvert " << i << " ( " << formatFloat(v.u) << " " << formatFloat(1.0f - v.t) << " ) "
        << weight << " " << v.weights.size() << "\n";
    weight += static_cast<int>(v.weights.size());
  }
  out << "\n\tnumtris " << mesh.triangles.size() << "\n";
  for (size_t i = 0; i < mesh.triangles.size(); ++i)
    out << "\ttri " << i << " " << mesh.triangles[i][0] << " " << mesh.triangles[i][1] << " "
        << mesh.triangles[i][2] << "\n";
  out << "\n\tnumweights " << weight << "\n";
  // Starts again from 0 so that the printed numbers agree with the start indices given to the
  // vertices above.
  weight = 0;
  for (const DemoVertex& v : mesh.vertices)
    for (const DemoWeight& w : v.weights)
      out << "\tweight " << weight++ << " " << w.joint << " " << formatFloat(w.bias) << " ( "
          << formatFloat(w.offset.x) << " " << formatFloat(w.offset.y) << " "
          << formatFloat(w.offset.z) << " )\n";
  out << "}\n";
  return out.str();
}

// ---------------------------------------------------------------------------------------------
// Walk cycle: arms and legs swing about the x axis, the head looks around, the pelvis bobs.

constexpr int kAnimFrames = 24;
// Bits of the MD5 hierarchy line: 1, 2, 4 mark an animated x, y, z position and 8, 16, 32 an
// animated x, y, z of the orientation. Unmarked components come from the base frame.
constexpr int kFlagPosZ = 4;
constexpr int kFlagRotation = 8 | 16 | 32;

// Quaternion x, y, z of a rotation about a unit axis, with w <= 0 as the files store it.
std::array<float, 3> rotationQuat(float degrees, V3 axis) {
  // Degrees to half the angle in radians, hence 360 and not 180. For 35 degrees about x the sine
  // is 0.3007 and the result (-0.3007, 0, 0); negating the whole quaternion leaves the rotation
  // unchanged.
  double half = degrees * kPi / 360.0;
  float s = static_cast<float>(-std::sin(half));  // w = -cos(half) <= 0 for |degrees| < 180
  return {axis.x * s, axis.y * s, axis.z * s};
}

// Must agree with animatedValues: one value there for each bit set here, so one for the pelvis and
// three for each rotating joint.
int jointFlags(int j) {
  switch (j) {
    case Pelvis: return kFlagPosZ;
    case Head: case ArmL: case ArmR: case LegL: case LegR: return kFlagRotation;
    default: return 0;
  }
}

// The animated values of joint j in frame f, in flag order.
std::vector<float> animatedValues(int j, int f) {
  // The cycle spans frames 0 to 23; frame 24 would equal frame 0, so the loop closes without a
  // doubled pose. The swing is 0 at frame 0 and peaks at frame 6.
  double phase = 2 * kPi * f / kAnimFrames;
  float swing = static_cast<float>(std::sin(phase));
  auto rot = [](float degrees, V3 axis) {
    auto q = rotationQuat(degrees, axis);
    return std::vector<float>{q[0], q[1], q[2]};
  };
  switch (j) {
    // Twice the phase, so the body bobs twice per cycle, once for each step: height 20.8 at frame
    // 0, 19.2 at frame 6 and 20.8 again at frame 12.
    case Pelvis: return {static_cast<float>(kJoints[Pelvis].z + 0.8 * std::cos(2 * phase))};
    case Head: return rot(15 * swing, {0, 0, 1});
    // Each arm swings against the leg on its own side and with the opposite leg, as in a natural
    // walk.
    case ArmL: return rot(35 * swing, {1, 0, 0});
    case ArmR: return rot(-35 * swing, {1, 0, 0});
    case LegL: return rot(-25 * swing, {1, 0, 0});
    case LegR: return rot(25 * swing, {1, 0, 0});
    default: return {};
  }
}

std::string md5Anim() {
  int components = 0;
  std::vector<int> startIndex(JointCount);
  for (int j = 0; j < JointCount; ++j) {
    startIndex[j] = components;
    // Frame 0 can stand for all frames, since the number of values depends on the joint alone.
    // Pelvis starts at 0, head at 1, arms at 4 and 7, legs at 10 and 13, 16 components in total.
    components += static_cast<int>(animatedValues(j, 0).size());
  }
  std::ostringstream out;
  out << "MD5Version 10\n";
  out << "commandline \"dravik-demo walk\"\n\n";
  out << "numFrames " << kAnimFrames << "\n";
  out << "numJoints " << JointCount << "\n";
  out << "frameRate 24\n";
  out << "numAnimatedComponents " << components << "\n\n";
  out << "hierarchy {\n";
  for (int j = 0; j < JointCount; ++j)
    out << "\t\"" << kJoints[j].name << "\"\t" << kJoints[j].parent << " " << jointFlags(j) << " "
        << (jointFlags(j) ? startIndex[j] : 0) << "\t//\n";
  out << "}\n\nbounds {\n";
  // One line per frame is part of the format; the same box is used for the whole walk.
  for (int f = 0; f < kAnimFrames; ++f)
    out << "\t( -25.000000 -20.000000 0.000000 ) ( 25.000000 20.000000 66.000000 )\n";
  out << "}\n\nbaseframe {\n";
  for (int j = 0; j < JointCount; ++j) {
    // Positions relative to the parent joint.
    const DemoJoint& joint = kJoints[j];
    float px = 0, py = 0, pz = 0;
    if (joint.parent >= 0) {
      px = kJoints[joint.parent].x, py = kJoints[joint.parent].y, pz = kJoints[joint.parent].z;
    }
    // The mesh file stores joints in model space, the animation relative to the parent: arm_l at
    // (10, 0, 48) under the chest at (0, 0, 36) becomes (10, 0, 12).
    out << "\t( " << formatFloat(joint.x - px) << " " << formatFloat(joint.y - py) << " "
        << formatFloat(joint.z - pz) << " ) ( 0.000000 0.000000 0.000000 )\n";
  }
  out << "}\n\n";
  for (int f = 0; f < kAnimFrames; ++f) {
    out << "frame " << f << " {\n";
    // Values must follow joint order, because the start indices in the hierarchy were counted in
    // that order.
    for (int j = 0; j < JointCount; ++j) {
      std::vector<float> values = animatedValues(j, f);
      // animatedValues gives the pelvis height in model space, while a frame holds it relative to
      // the parent, like the base frame.
      if (j == Pelvis) values[0] -= kJoints[Origin].z;  // relative to the parent
      if (values.empty()) continue;
      out << "\t";
      for (float value : values) out << formatFloat(value) << " ";
      out << "\n";
    }
    out << "}\n\n";
  }
  return out.str();
}

// ---------------------------------------------------------------------------------------------
// Images. Pixels are written bottom row first, RGB(A) bytes.

struct Image {
  int width, height, channels;
  std::vector<uint8_t> pixels;
  Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * h * c) {}
  // Finds the first channel of a pixel in row order. There is no range check: x and y must lie
  // inside the image.
  uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
  void set(int x, int y, float r, float g, float b) {
    uint8_t* p = at(x, y);
    auto byte = [](float c) {
      // Clamps first, then adds 0.5 so that the cast rounds to nearest: 0.5 becomes 128, and
      // values above 1 stay at 255 instead of wrapping.
      return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    p[0] = byte(r);
    // A one-channel image keeps r alone, which is why the height maps pass the same value three
    // times.
    if (channels >= 3) p[1] = byte(g), p[2] = byte(b);
    if (channels == 4) p[3] = 255;
  }
};

bool save(const fs::path& path, const Image& image, std::string& error) {
  // The TGA writer takes bits per pixel: 8 for height maps, 24 for colour.
  if (!writeTga(path.string(), image.width, image.height, image.channels * 8,
                image.pixels.data())) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// Which atlas region a texel lies in, and where inside it (0..1).
enum class Part { Torso, HeadSide, Face, Limb, Back };
// s and r are set only when a region matches. Example: u 0.9, t 0.1 lies in the face region and
// gives s 0.6, r 0.4.
Part partAt(float u, float t, float& s, float& r) {
  auto inside = [&](const Region& g) {
    // The upper bounds are exclusive, so a point on a shared border belongs to one region and not
    // to two.
    if (u < g.u0 || u >= g.u1 || t < g.t0 || t >= g.t1) return false;
    s = (u - g.u0) / (g.u1 - g.u0);
    r = (t - g.t0) / (g.t1 - g.t0);
    return true;
  };
  if (inside(kTorso)) return Part::Torso;
  if (inside(kHeadSide)) return Part::HeadSide;
  if (inside(kFace)) return Part::Face;
  if (inside(kLimb)) return Part::Limb;
  // Called for its effect on s and r. Texels of the unassigned upper right quarter also end up as
  // Back, with s and r as the caller set them.
  inside(kBack);
  return Part::Back;
}

// Distance-like tests for the drawn features.
bool inEye(float s, float r) {
  auto eye = [&](float cx) { return std::hypot(s - cx, r - 0.6f) < 0.12f; };
  return eye(0.3f) || eye(0.7f);
}
bool inMouth(float s, float r) { return r > 0.22f && r < 0.3f && s > 0.3f && s < 0.7f; }
// The sum of the two distances gives a diamond, centred at (0.5, 0.65).
bool inEmblem(float s, float r) { return std::abs(s - 0.5f) + std::abs(r - 0.65f) < 0.18f; }
// A frame along the region's border plus one horizontal seam at r 0.35.
bool onPanelLine(float s, float r) {
  return s < 0.04f || s > 0.96f || r < 0.04f || r > 0.96f || std::abs(r - 0.35f) < 0.015f;
}
bool onRivet(float s, float r) {
  for (float cx : {0.12f, 0.88f})
    for (float cy : {0.12f, 0.88f})
      if (std::hypot(s - cx, r - cy) < 0.035f) return true;
  return false;
}
// Six bands per region, each filled for the first 18 percent of its height.
bool onStripe(float s, float r) { return std::fmod(r * 6.0f, 1.0f) < 0.18f; }

// Paints colour, height and specular in one pass, so that a feature such as a rivet sits on the
// same texels in all three maps.
bool writeCharacterTextures(const fs::path& dir, std::string& error) {
  constexpr int kSize = 256;
  Image diffuse(kSize, kSize, 3), height(kSize, kSize, 1), specular(kSize, kSize, 3);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Samples at texel centres. Texel 127 gives 0.498 and 128 gives 0.502, so none falls exactly
      // on the region border at 0.5.
      float u = (x + 0.5f) / kSize, t = (y + 0.5f) / kSize, s = 0, r = 0;
      Part part = partAt(u, t, s, r);
      float cr = 0.2f, cg = 0.6f, cb = 0.62f, h = 0.5f, shine = 0.25f;
      switch (part) {
        case Part::Torso:
        case Part::Back:
          cr = 0.16f, cg = 0.55f, cb = 0.6f, shine = 0.35f;
          if (part == Part::Torso && inEmblem(s, r))
            cr = 0.95f, cg = 0.78f, cb = 0.25f, h = 0.8f, shine = 0.9f;
          // The order of the tests is the order of layers: panel lines cover the emblem, and
          // rivets cover both. The line darkens whatever colour is there by then.
          if (onPanelLine(s, r)) h = 0.2f, cr *= 0.6f, cg *= 0.6f, cb *= 0.6f, shine = 0.05f;
          if (onRivet(s, r)) h = 0.85f, cr = cg = cb = 0.7f, shine = 0.8f;
          break;
        case Part::HeadSide:
        case Part::Face:
          cr = 0.92f, cg = 0.62f, cb = 0.38f, shine = 0.5f;
          if (part == Part::Face && inEye(s, r)) {
            // The half of the face decides which eye centre to measure from. The pupil radius 0.05
            // lies within the eye radius 0.12, leaving a white ring.
            bool pupil = std::hypot(s - (s < 0.5f ? 0.3f : 0.7f), r - 0.6f) < 0.05f;
            cr = cg = cb = pupil ? 0.05f : 0.97f;
            h = 0.65f, shine = pupil ? 1.0f : 0.6f;
          }
          if (part == Part::Face && inMouth(s, r)) cr = 0.45f, cg = 0.12f, cb = 0.1f, h = 0.3f;
          if (onPanelLine(s, r)) h = 0.3f;
          break;
        case Part::Limb:
          cr = 0.25f, cg = 0.32f, cb = 0.5f, shine = 0.3f;
          if (onStripe(s, r)) cr = 0.85f, cg = 0.85f, cb = 0.9f, h = 0.7f, shine = 0.7f;
          break;
      }
      diffuse.set(x, y, cr, cg, cb);
      height.set(x, y, h, h, h);
      specular.set(x, y, shine, shine, shine * 0.95f);
    }
  // The && stops at the first file that cannot be written, so error names that file.
  return save(dir / "skin_d.tga", diffuse, error) && save(dir / "skin_h.tga", height, error) &&
         save(dir / "skin_s.tga", specular, error);
}

bool writeFloorTextures(const fs::path& dir, std::string& error) {
  constexpr int kSize = 128;
  Image diffuse(kSize, kSize, 3), height(kSize, kSize, 1);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Four stone tiles with grout between them.
      int tx = x * 2 / kSize, ty = y * 2 / kSize;
      // Position inside a 64-texel tile. Grout is drawn on the low edges only; the high edge meets
      // the grout of the next tile or of the next repeat of the texture.
      int lx = x % (kSize / 2), ly = y % (kSize / 2);
      bool grout = lx < 3 || ly < 3;
      float shade = ((tx + ty) % 2 == 0) ? 0.55f : 0.42f;
      // A ripple of at most 0.04 either way, added to both colour and height so that the visible
      // grain matches the relief.
      float grain = 0.04f * std::sin(x * 0.7f + y * 0.3f) * std::cos(y * 0.5f);
      if (grout)
        diffuse.set(x, y, 0.18f, 0.17f, 0.16f);
      else
        diffuse.set(x, y, shade + grain, shade * 0.97f + grain, shade * 0.9f + grain);
      float h = grout ? 0.15f : 0.6f + grain;
      height.set(x, y, h, h, h);
    }
  return save(dir / "floor_d.tga", diffuse, error) && save(dir / "floor_h.tga", height, error);
}

// The light's picture: a window of coloured panes behind dark bars, tinted per face.
Image cubeFace(int face) {
  constexpr int kSize = 64;
  const float tint[6][3] = {{1.0f, 0.85f, 0.6f}, {0.6f, 0.85f, 1.0f}, {0.7f, 1.0f, 0.7f},
                            {1.0f, 0.7f, 0.9f},  {1.0f, 1.0f, 0.8f}, {0.8f, 0.8f, 1.0f}};
  Image image(kSize, kSize, 3);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      bool bar = (x % 16) < 3 || (y % 16) < 3;
      // Panes are 16 texels wide and take brightness 0.75, 0.875 or 1.0 in turn along the
      // diagonals. Adding face shifts the pattern from one side of the cube to the next.
      float pane = 0.75f + 0.25f * (((x / 16) + (y / 16) + face) % 3) / 2.0f;
      float k = bar ? 0.08f : pane;
      image.set(x, y, tint[face][0] * k, tint[face][1] * k, tint[face][2] * k);
    }
  return image;
}

// Averages a square of (2 * radius + 1) texels a side, per channel, with the quotient rounded
// down. The result goes to a separate image, so texels already blurred do not feed into later
// ones.
Image boxBlur(const Image& source, int radius) {
  Image out(source.width, source.height, source.channels);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      for (int c = 0; c < source.channels; ++c) {
        int sum = 0, count = 0;
        for (int dy = -radius; dy <= radius; ++dy)
          for (int dx = -radius; dx <= radius; ++dx) {
            // Outside the image the edge texel is repeated, so radius 4 takes 81 samples
            // everywhere. A face is blurred alone, without looking at its neighbours on the cube.
            int sx = std::clamp(x + dx, 0, source.width - 1);
            int sy = std::clamp(y + dy, 0, source.height - 1);
            sum += source.pixels[(size_t(sy) * source.width + sx) * source.channels + c];
            ++count;
          }
        out.pixels[(size_t(y) * out.width + x) * out.channels + c] =
            static_cast<uint8_t>(sum / count);
      }
  return out;
}

bool writeCubeMaps(const fs::path& dataDir, std::string& error) {
  // The position in this list is also the face number given to cubeFace, and so picks the tint.
  const char* faces[6] = {"east", "west", "down", "up", "north", "south"};
  for (int f = 0; f < 6; ++f) {
    Image sharp = cubeFace(f);
    if (!save(dataDir / (std::string("normal_") + faces[f] + ".tga"), sharp, error)) return false;
    if (!save(dataDir / (std::string("blurred_") + faces[f] + ".tga"), boxBlur(sharp, 4), error))
      return false;
  }
  return true;
}

bool writeText(const fs::path& path, const std::string& text, std::string& error) {
  // Binary mode keeps the line ends as plain \n on every platform.
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so the test below also catches data that could not be stored, such
  // as on a full disk.
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

std::string sceneText(const fs::path& folder) {
  std::ostringstream out;
  out << "// Demo scene written by dravik-demo.\n";
  // Forward slashes and a closing separator, whatever the platform's own path style.
  // writeDemoScene passes an absolute folder where it can, so the scene keeps pointing there and
  // must be written anew if the folder moves.
  out << "basepath " << folder.generic_string() << "/\n";
  out << "fullscreen 0\n";
  out << "displaylights 1\n";
  out << "backgroundcolor 0.06 0.07 0.10\n";
  out << "lightcolor_a 0.3 0.3 0.3\n";
  out << "numlights 3\n";
  out << "light 0\n";
  out << "// the key light, high in front and to the right: the character's shadow falls on the\n";
  out << "// floor behind it to the left\n";
  out << "lightpos 70 -90 150\n";
  out << "lightcolor_d 0.95 0.9 0.82\n";
  out << "lightcolor_s 1.0 1.0 1.0\n";
  out << "light 1\n";
  out << "// carried in front of the character's left hand\n";
  out << "lightpos 20 -15 30\n";
  out << "lightcolor_d 1.0 0.72 0.42\n";
  out << "lightcolor_s 1.0 0.85 0.65\n";
  out << "light_nearradius 20\n";
  out << "light_farradius 250\n";
  // The joint name must exist in kJoints. With arm_l at (10, 0, 48), the offset below puts the
  // light at (12, -10, 20) in the bind pose.
  out << "bind_to_bone arm_l 0\n";
  out << "posoffset 2 -10 -28\n";
  out << "light 2\n";
  out << "// projects the window picture of data/: sharp on the character and the floor below the\n";
  out << "// light, blurred towards the far side of the floor\n";
  out << "lightpos -60 -70 95\n";
  out << "lightcolor_d 0.55 0.75 1.0\n";
  out << "lightcolor_s 0.6 0.8 1.0\n";
  out << "light_nearradius 110\n";
  out << "light_farradius 230\n";
  out << "cubemap 1\n";
  out << "nummodels 2\n";
  out << "model 0\n";
  out << "modelname " << kDemoCharacterMesh << "\n";
  out << "modelanim " << kDemoCharacterAnim << "\n";
  out << "modelpos 0 0 0\n";
  out << "modelangle 0\n";
  out << "model 1\n";
  out << "modelname " << kDemoFloorMesh << "\n";
  out << "modelpos 0 0 0\n";
  return out.str();
}

}  // namespace

Result<> writeDemoScene(const std::string& folderName) {
  std::error_code ec;
  fs::path folder = fs::absolute(folderName, ec);
  // If the absolute path cannot be formed, the name is used as given.
  if (ec) folder = folderName;
  fs::path models = folder / "models" / "demo";
  fs::path data = folder / "data";
  fs::create_directories(models, ec);
  fs::create_directories(data, ec);
  // The folders themselves are tested, not ec, because the second create_directories call
  // overwrites the error of the first.
  if (!fs::is_directory(models) || !fs::is_directory(data))
    return Result<>::failed(Status::writeFailed, folder.string(),
                            "cannot create the folders below " + folder.string());
  std::string error;
  std::vector<DemoJoint> characterJoints(std::begin(kJoints), std::end(kJoints));
  // A single root at the origin, like row 0 of kJoints, from which the floor's weight offsets were
  // measured; the two must stay equal.
  std::vector<DemoJoint> floorJoints = {{"origin", -1, 0, 0, 0}};
  // scene.txt comes last, so a run that fails earlier does not write a scene file for data it
  // could not finish.
  const bool written =
      writeText(folder / kDemoCharacterMesh, md5Mesh(characterJoints, characterMesh()), error) &&
      writeText(folder / kDemoCharacterAnim, md5Anim(), error) &&
      writeText(folder / kDemoFloorMesh, md5Mesh(floorJoints, floorMesh()), error) &&
      writeCharacterTextures(models, error) && writeFloorTextures(models, error) &&
      writeCubeMaps(data, error) && writeText(folder / "scene.txt", sceneText(folder), error);
  if (!written) return Result<>::failed(Status::writeFailed, folder.string(), error);
  return Result<>::made({}, folder.string());
}

}  // namespace dravik
