/*
 * Builds MD5 text for a cylinder and a matching animation in memory, and can hold such text in a
 * temporary file. Both generators first turn the spec into the same layout, so a mesh and an
 * animation made from equal specs agree on joint count, names, parents and spacing. The mesh text
 * is the joint chain followed by one band of rings per mesh, with the totals gathered band by
 * band. No state is shared between calls except the counter that numbers the temporary files.
 */
#include "synthetic_md5.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace dravik::bench {

namespace {

constexpr float kRadius = 10.0f;
constexpr float kRingSpacing = 0.25f;

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats one piece of at most 255 characters. A longer result is cut there, because vsnprintf
// returns the untruncated length, and a formatting error (negative length) appends nothing.
void append(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out.append(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

struct Layout {
  int columns;        // quads around a ring
  int ringsPerMesh;   // rings in each band
  int meshCount;
  int jointCount;
  float height;       // of the whole cylinder
  float jointSpacing;
};

// The minimums keep later divisions away from zero: two joints for the spacing, two rings for v.
// With the default spec, sqrt(5000) gives 70 columns, so a ring has 71 vertices with the seam;
// 2500 vertices per mesh then round to 35 rings, and four meshes hold 9940 vertices.
Layout layoutFor(const SyntheticMd5Spec& shape) {
  Layout l;
  l.meshCount = std::max(1, shape.meshCount);
  l.jointCount = std::max(2, shape.jointCount);
  l.columns = shape.columns > 0 ? shape.columns
                               : std::max(4, static_cast<int>(std::sqrt(shape.vertexCount / 2.0)));
  l.columns += l.columns % 2;  // the mirror line runs through the middle column
  const int perMesh = std::max(1, shape.vertexCount / l.meshCount);
  l.ringsPerMesh = std::max(2, static_cast<int>(std::lround(perMesh / double(l.columns + 1))));
  // Neighbouring bands both contain the ring where they meet, so each mesh adds one ring step less
  // than its ring count.
  l.height = kRingSpacing * (l.meshCount * (l.ringsPerMesh - 1));
  l.jointSpacing = l.height / (l.jointCount - 1);
  return l;
}

// u rises over the first half of the ring and falls (mirrored) over the second; the seam column
// repeats column 0's position with another u.
float ringU(const Layout& l, int c) {
  const int half = l.columns / 2;
  if (c <= half) return static_cast<float>(c) / l.columns;
  // The factor 0.8 ends the falling half at 0.1 instead of 0, which keeps the seam column's u
  // different from column 0's.
  return 0.5f - 0.8f * static_cast<float>(c - half) / l.columns;
}

void writeJoints(std::string& out, const Layout& l) {
  append(out, "joints {\n");
  for (int k = 0; k < l.jointCount; ++k)
    append(out, "\t\"bone_%d\"\t%d ( 0.000000 0.000000 %.6f ) ( 0.000000 0.000000 0.000000 )\t\t//\n",
           k, k - 1, k * l.jointSpacing);
  append(out, "}\n\n");
}

void writeMesh(std::string& out, const Layout& l, int band, SyntheticMd5Info& info) {
  const int ring = l.columns + 1;
  const int vertexCount = ring * l.ringsPerMesh;
  append(out, "mesh {\n\tshader \"models/synthetic/band%d\"\n\n\tnumverts %d\n", band, vertexCount);
  for (int r = 0; r < l.ringsPerMesh; ++r) {
    const float v = 1.0f - static_cast<float>(r) / (l.ringsPerMesh - 1);
    for (int c = 0; c <= l.columns; ++c) {
      const int index = r * ring + c;
      // Each vertex names its first weight and a count of two, so the weights below must be
      // written in this same ring and column order.
      append(out, "\tvert %d ( %.6f %.6f ) %d 2\n", index, ringU(l, c), v, 2 * index);
    }
  }
  const int triangleCount = 2 * l.columns * (l.ringsPerMesh - 1);
  append(out, "\n\tnumtris %d\n", triangleCount);
  int t = 0;
  for (int r = 0; r + 1 < l.ringsPerMesh; ++r) {
    for (int c = 0; c < l.columns; ++c) {
      // The corners run around the quad. With 71 vertices per ring the first quad is 0, 1, 72, 71,
      // split along the diagonal 0 to 72. The last quad ends on the seam column, so no index
      // wraps.
      const int i0 = r * ring + c, i1 = i0 + 1, i2 = i1 + ring, i3 = i0 + ring;
      append(out, "\ttri %d %d %d %d\n", t++, i0, i2, i1);
      append(out, "\ttri %d %d %d %d\n", t++, i0, i3, i2);
    }
  }
  append(out, "\n\tnumweights %d\n", 2 * vertexCount);
  int w = 0;
  for (int r = 0; r < l.ringsPerMesh; ++r) {
    const float z = kRingSpacing * (band * (l.ringsPerMesh - 1) + r);
    // The top ring lies at the last joint, which has no joint above it; the limit keeps k + 1
    // valid and t0 then comes out near 1.
    const int k = std::min(l.jointCount - 2, static_cast<int>(z / l.jointSpacing));
    const float t0 = (z - k * l.jointSpacing) / l.jointSpacing;
    for (int c = 0; c <= l.columns; ++c) {
      // The modulo gives the seam column exactly column 0's angle, hence identical position text.
      const double angle = 2.0 * M_PI * (c % l.columns) / l.columns;
      const float x = kRadius * static_cast<float>(std::cos(angle));
      const float y = kRadius * static_cast<float>(std::sin(angle));
      // Offsets are relative to each joint, and both weights describe the same point. With a
      // spacing of 1 and z = 1.25, joint 1 gets weight 0.75 at offset 0.25 and joint 2 gets 0.25
      // at offset -0.75.
      append(out, "\tweight %d %d %.6f ( %.6f %.6f %.6f )\n", w++, k, 1.0f - t0, x, y,
             z - k * l.jointSpacing);
      append(out, "\tweight %d %d %.6f ( %.6f %.6f %.6f )\n", w++, k + 1, t0, x, y,
             z - (k + 1) * l.jointSpacing);
    }
  }
  append(out, "}\n\n");
  info.vertexCount += vertexCount;
  info.triangleCount += triangleCount;
  info.weightCount += 2 * vertexCount;
}

}  // namespace

std::string syntheticMd5Mesh(const SyntheticMd5Spec& shape, SyntheticMd5Info* infoOut) {
  const Layout l = layoutFor(shape);
  SyntheticMd5Info info;
  info.jointCount = l.jointCount;
  info.meshCount = l.meshCount;
  std::string out;
  // A size estimate for the vertex, triangle and weight lines, to spare repeated regrowth of a
  // large string.
  out.reserve(static_cast<size_t>(shape.vertexCount) * 230 + 4096);
  append(out, "MD5Version 10\ncommandline \"synthetic cylinder\"\n\nnumJoints %d\nnumMeshes %d\n\n",
         l.jointCount, l.meshCount);
  writeJoints(out, l);
  for (int band = 0; band < l.meshCount; ++band) writeMesh(out, l, band, info);
  info.bytes = out.size();
  if (infoOut) *infoOut = info;
  return out;
}

std::string syntheticMd5Anim(const SyntheticMd5Spec& shape, int frameCount, int frameRate) {
  const Layout l = layoutFor(shape);
  frameCount = std::max(1, frameCount);
  std::string out;
  append(out,
         "MD5Version 10\ncommandline \"synthetic cylinder\"\n\nnumFrames %d\nnumJoints %d\n"
         "frameRate %d\nnumAnimatedComponents %d\n\nhierarchy {\n",
         frameCount, l.jointCount, frameRate, 6 * l.jointCount);
  // Flag 63 sets all six component bits, so every joint takes six consecutive values from each
  // frame, starting at 6 * k.
  for (int k = 0; k < l.jointCount; ++k)
    append(out, "\t\"bone_%d\"\t%d 63 %d\t//\n", k, k - 1, 6 * k);
  append(out, "}\n\nbounds {\n");
  for (int f = 0; f < frameCount; ++f)
    append(out, "\t( %.6f %.6f %.6f ) ( %.6f %.6f %.6f )\n", -2 * kRadius, -2 * kRadius, -1.0f,
           2 * kRadius, 2 * kRadius, l.height + 1.0f);
  append(out, "}\n\nbaseframe {\n");
  // Positions here are relative to the parent, unlike the mesh's joint list, which holds positions
  // along the whole axis.
  for (int k = 0; k < l.jointCount; ++k)
    append(out, "\t( 0.000000 0.000000 %.6f ) ( 0.000000 0.000000 0.000000 )\n",
           k == 0 ? 0.0f : l.jointSpacing);
  append(out, "}\n\n");
  for (int f = 0; f < frameCount; ++f) {
    // Dividing by the frame count leaves the last frame one step short of a full turn, so a looped
    // animation does not repeat its first pose.
    const double phase = 2.0 * M_PI * f / frameCount;
    append(out, "frame %d {\n", f);
    for (int k = 0; k < l.jointCount; ++k) {
      const double angle = 0.2 * std::sin(phase + 0.3 * k);
      // w is derived as -sqrt(...), so store the negated quaternion.
      const float qx = static_cast<float>(-std::sin(angle / 2));
      const float z = k == 0 ? static_cast<float>(std::sin(phase)) : l.jointSpacing;
      append(out, "\t0.000000 0.000000 %.6f %.6f 0.000000 0.000000\n", z, qx);
    }
    append(out, "}\n\n");
  }
  return out;
}

TempFile::TempFile(const std::string& text, const std::string& suffix) {
  // The process id separates concurrent processes and the atomic counter separates files within
  // one, across threads too.
  static std::atomic<int> counter{0};
  path_ = (std::filesystem::temp_directory_path() /
           ("dravik_synthetic_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + suffix))
              .string();
  // The stream is a temporary, so the file is closed by the end of this statement and can be
  // opened by path afterwards.
  std::ofstream(path_, std::ios::binary) << text;
}

TempFile::~TempFile() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace dravik::bench
