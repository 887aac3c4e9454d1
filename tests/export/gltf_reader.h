// A small glTF reader of the tests' own, independent of the exporter: the document and its
// buffer, accessors as doubles, node transforms at a time of an animation (LINEAR keys, slerp for
// rotations, as glTF defines them) and linear-blend skinning.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravik::test {

using M4 = std::array<double, 16>;  // column-major

inline M4 identity4() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Element (row r, column c) sits at index 4 * c + r. The product applies b first and then a, so a
// parent's matrix belongs on the left, as worlds() has it.
inline M4 mul(const M4& a, const M4& b) {
  M4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = s;
    }
  return out;
}

// The point counts as (x, y, z, 1) and the bottom row is not read, so this holds for affine
// matrices only; elements 12 to 14 are the translation.
inline std::array<double, 3> transformPoint(const M4& m, double x, double y, double z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// q is (x, y, z, w) and must have unit length. Each rotation column is multiplied by its own
// scale, so scaling comes first, then turning, then moving. With q = (0, 0, 0.707, 0.707), m[0] is
// 1 - 2 * 0.5 = 0 and m[1] is 1: the x axis turns onto y.
inline M4 trs(const double t[3], const double q[4], const double s[3]) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  M4 m = identity4();
  m[0] = (1 - 2 * (y * y + z * z)) * s[0];
  m[1] = 2 * (x * y + z * w) * s[0];
  m[2] = 2 * (x * z - y * w) * s[0];
  m[4] = 2 * (x * y - z * w) * s[1];
  m[5] = (1 - 2 * (x * x + z * z)) * s[1];
  m[6] = 2 * (y * z + x * w) * s[1];
  m[8] = 2 * (x * z + y * w) * s[2];
  m[9] = 2 * (y * z - x * w) * s[2];
  m[10] = (1 - 2 * (x * x + y * y)) * s[2];
  m[12] = t[0], m[13] = t[1], m[14] = t[2];
  return m;
}

// read() has to succeed before the other methods are called, since they index straight into doc
// and buffers. It appends to buffers without clearing them, so each file needs an object of its
// own. bin is filled only from a .glb, where it is also buffer 0.
struct GltfFile {
  nlohmann::json doc;
  std::vector<uint8_t> bin;
  std::vector<std::vector<uint8_t>> buffers;

  // Reads a .glb (its JSON and BIN chunks) or a .gltf with its buffers beside it. False when the
  // file is not what it should be.
  bool read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    // Copies the bytes, since an offset into the string need not be aligned for a uint32_t.
    // Nothing is range-checked here, and the value is taken in the host's byte order, which has to
    // be little-endian as glTF stores it.
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    if (bytes.size() >= 20 && u32(0) == 0x46546C67) {
      // The length in the header must be the exact file size, so a file cut short or with bytes
      // left over is refused.
      if (u32(8) != bytes.size()) return false;
      const uint32_t jsonLength = u32(12);
      if (u32(16) != 0x4E4F534A || 20 + size_t(jsonLength) > bytes.size()) return false;
      // With exceptions turned off, bad JSON gives a discarded value instead of a throw; the
      // return at the end turns that into false.
      doc = nlohmann::json::parse(bytes.substr(20, jsonLength), nullptr, false);
      const size_t binAt = 20 + jsonLength;
      // The binary chunk is optional. Without room for another 8-byte chunk header bin stays
      // empty, and it is still pushed below so that buffer 0 exists.
      if (binAt + 8 <= bytes.size()) {
        if (u32(binAt + 4) != 0x004E4942) return false;
        bin.assign(bytes.begin() + binAt + 8, bytes.begin() + binAt + 8 + u32(binAt));
      }
      buffers.push_back(bin);
    } else {
      doc = nlohmann::json::parse(bytes, nullptr, false);
      for (const auto& buffer : doc.value("buffers", nlohmann::json::array())) {
        std::string uri = buffer["uri"];
        std::string name;
        // Undoes percent-encoding in the URI, byte by byte. In "a%20b" the '%' at 1 takes "20" as
        // one byte of value 0x20, i moves to 3 and the loop's own step brings it to 'b' at 4.
        for (size_t i = 0; i < uri.size(); ++i) {
          if (uri[i] == '%' && i + 2 < uri.size()) {
            name += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
          } else {
            name += uri[i];
          }
        }
        std::ifstream b(path.parent_path() / name, std::ios::binary);
        std::stringstream bs;
        bs << b.rdbuf();
        const std::string data = bs.str();
        buffers.emplace_back(data.begin(), data.end());
      }
    }
    return !doc.is_discarded();
  }

  // Every component of an accessor, as doubles (float, unsigned byte/short/int).
  std::vector<double> accessor(int index) const {
    // The data is found in three steps: the accessor names a view, the view names a buffer, and
    // both may add an offset.
    const auto& a = doc["accessors"][index];
    const auto& view = doc["bufferViews"][a["bufferView"].get<int>()];
    const auto& data = buffers.at(view["buffer"].get<int>());
    static const std::map<std::string, int> widths{{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3},
                                                    {"VEC4", 4},   {"MAT4", 16}};
    const int width = widths.at(a["type"].get<std::string>());
    const size_t count = a["count"];
    const int type = a["componentType"];
    // Component types other than the three named are read as single unsigned bytes. The accessor's
    // normalized flag is not consulted, so integers come out as stored.
    const size_t size = type == 5126 || type == 5125 ? 4 : type == 5123 ? 2 : 1;
    // A view without byteStride is tightly packed: a VEC3 of floats then steps 3 * 4 = 12 bytes.
    // An interleaved view gives its own, larger step.
    const size_t stride = view.value("byteStride", size_t(width) * size);
    const size_t base = view.value("byteOffset", size_t{0}) + a.value("byteOffset", size_t{0});
    std::vector<double> out;
    out.reserve(count * width);
    for (size_t i = 0; i < count; ++i)
      for (int k = 0; k < width; ++k) {
        const uint8_t* p = data.data() + base + i * stride + k * size;
        if (type == 5126) {
          float f;
          std::memcpy(&f, p, 4);
          out.push_back(f);
        } else if (type == 5125) {
          uint32_t u;
          std::memcpy(&u, p, 4);
          out.push_back(u);
        } else if (type == 5123) {
          uint16_t u;
          std::memcpy(&u, p, 2);
          out.push_back(u);
        } else {
          out.push_back(*p);
        }
      }
    return out;
  }

  // The longest input of an animation's samplers.
  double animationLength(int animation) const {
    double length = 0;
    // Key times rise within an input, as glTF demands, so the last one is the largest.
    for (const auto& s : doc["animations"][animation]["samplers"])
      length = std::max(length, accessor(s["input"]).back());
    return length;
  }

  // A LINEAR sampler's value at time t (within its input's range or held at its ends): vectors
  // interpolated linearly, rotations (`slerp`) along the shorter arc as glTF defines it.
  std::vector<double> sample(const nlohmann::json& sampler, double t, bool slerp) const {
    const auto times = accessor(sampler["input"]);
    const auto values = accessor(sampler["output"]);
    // The width follows from the counts: 5 key times with 20 output values make 4 per key. This
    // suits LINEAR samplers, which store one value per key.
    const size_t width = values.size() / times.size();
    // Stops at the last key at or before t. A time before the first key stays on key 0 and one
    // past the end stays on the last key.
    size_t k = 0;
    while (k + 1 < times.size() && times[k + 1] <= t) ++k;
    double f = 0;
    size_t k1 = k;
    // With keys at 0, 0.25 and 0.5, t = 0.3 gives k = 1 and f = 0.05 / 0.25 = 0.2. On a key or
    // outside the range k1 stays equal to k, so the key's own value comes back.
    if (k + 1 < times.size() && t > times[k]) {
      k1 = k + 1;
      f = (t - times[k]) / (times[k1] - times[k]);
    }
    std::vector<double> a(values.begin() + k * width, values.begin() + (k + 1) * width);
    std::vector<double> b(values.begin() + k1 * width, values.begin() + (k1 + 1) * width);
    std::vector<double> r(width);
    if (!slerp) {
      for (size_t c = 0; c < width; ++c) r[c] = a[c] + (b[c] - a[c]) * f;
      return r;
    }
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation, so a negative dot product means that b must be negated to
    // take the shorter arc. The clamp to 1 keeps rounding from pushing acos out of its domain.
    const double sign = d < 0 ? -1 : 1;
    d = std::min(1.0, std::fabs(d));
    const double angle = std::acos(d);
    double wa = 1 - f, wb = f;
    // For almost equal rotations sin(angle) goes to zero and the division would fail; the plain
    // linear weights set above are then used.
    if (angle > 1e-9) {
      wa = std::sin(angle * (1 - f)) / std::sin(angle);
      wb = std::sin(angle * f) / std::sin(angle);
    }
    for (int c = 0; c < 4; ++c) r[c] = wa * a[c] + sign * wb * b[c];
    // Brings the result back to unit length, which trs() needs for a pure rotation.
    const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    for (double& c : r) c /= len;
    return r;
  }

  // Every node's world transform with animation `animation` (-1: none) at `time`, which is taken
  // round the animation's length as a player loops it.
  std::vector<M4> worlds(int animation, double time) const {
    const auto& nodes = doc["nodes"];
    const size_t n = nodes.size();
    std::vector<std::array<double, 10>> local(n);  // t, q, s
    for (size_t i = 0; i < n; ++i) {
      const auto& node = nodes[i];
      // Elements 0 to 2 hold the translation, 3 to 6 the rotation (w at 6) and 7 to 9 the scale;
      // these defaults make an identity transform.
      std::array<double, 10> v{0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
      if (node.contains("translation"))
        for (int k = 0; k < 3; ++k) v[k] = node["translation"][k];
      if (node.contains("rotation"))
        for (int k = 0; k < 4; ++k) v[3 + k] = node["rotation"][k];
      local[i] = v;
    }
    if (animation >= 0) {
      const auto& anim = doc["animations"][animation];
      const double length = animationLength(animation);
      // For a length of 2, time 4.5 becomes 0.5 and time -0.5 becomes 1.5; a time equal to the
      // length is back at 0. The test for zero length avoids fmod by zero, which gives NaN.
      double t = length > 0 ? std::fmod(time, length) : 0;
      if (t < 0) t += length;
      for (const auto& channel : anim["channels"]) {
        // A channel may animate something other than a node, such as a camera's field of view
        // through a pointer; it has no place in the node transforms.
        if (!channel["target"].contains("node")) continue;
        const std::string path = channel["target"]["path"];
        const int width = path == "rotation" ? 4 : 3;
        const std::vector<double> r = sample(anim["samplers"][channel["sampler"].get<int>()], t, width == 4);
        auto& target = local[channel["target"]["node"].get<int>()];
        // A channel overwrites just its own part of the node's transform; the parts without a
        // channel keep the node's static values.
        for (int c = 0; c < width; ++c) target[(width == 3 ? 0 : 3) + c] = r[c];
      }
    }
    // glTF lists children, not parents, so the links are turned round here; -1 marks a root.
    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; ++i)
      for (const auto& c : nodes[i].value("children", nlohmann::json::array())) parent[c.get<int>()] = int(i);
    std::vector<M4> world(n);
    std::vector<char> done(n, 0);
    // Nodes may be listed in any order, so a node first solves its parent, and done makes sure
    // that none is computed twice. The recursion relies on the hierarchy having no cycles.
    std::function<void(size_t)> solve = [&](size_t i) {
      if (done[i]) return;
      M4 m;
      if (nodes[i].contains("matrix")) {
        for (int k = 0; k < 16; ++k) m[k] = nodes[i]["matrix"][k];
      } else {
        m = trs(&local[i][0], &local[i][3], &local[i][7]);
      }
      if (parent[i] >= 0) {
        solve(parent[i]);
        m = mul(world[parent[i]], m);
      }
      world[i] = m;
      done[i] = 1;
    };
    for (size_t i = 0; i < n; ++i) solve(i);
    return world;
  }
};

}  // namespace dravik::test
