// Small glTF files written by the tests: a JSON document and one binary buffer, saved as a
// .gltf with its .bin beside it, or as one .glb.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravik::test {

class GltfBuilder {
 public:
  using Json = nlohmann::json;
  Json doc;
  std::vector<uint8_t> bin;

  GltfBuilder() {
    doc["asset"] = {{"version", "2.0"}};
    for (const char* list : {"nodes", "meshes", "accessors", "bufferViews", "skins", "animations"})
      doc[list] = Json::array();
  }

  // The bytes as a buffer view (4-byte aligned); its index.
  int view(const void* data, size_t size, int stride = 0) {
    while (bin.size() % 4) bin.push_back(0);
    Json v{{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", size}};
    if (stride) v["byteStride"] = stride;
    const auto* p = static_cast<const uint8_t*>(data);
    bin.insert(bin.end(), p, p + size);
    doc["bufferViews"].push_back(v);
    return static_cast<int>(doc["bufferViews"].size()) - 1;
  }

  int accessor(int view, int componentType, size_t count, const char* type, bool normalized = false) {
    Json a{{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (normalized) a["normalized"] = true;
    doc["accessors"].push_back(a);
    return static_cast<int>(doc["accessors"].size()) - 1;
  }

  int floats(const std::vector<float>& values, const char* type, size_t width) {
    return accessor(view(values.data(), values.size() * 4), 5126, values.size() / width, type);
  }
  int u16(const std::vector<uint16_t>& values, const char* type, size_t width) {
    return accessor(view(values.data(), values.size() * 2), 5123, values.size() / width, type);
  }

  int node(Json n) {
    doc["nodes"].push_back(std::move(n));
    return static_cast<int>(doc["nodes"].size()) - 1;
  }

  // The document with its buffer named `binName` (its byteLength as written).
  std::string gltfText(const std::string& binName) {
    Json d = doc;
    setFirstBuffer(d, Json{{"uri", binName}, {"byteLength", bin.size()}});
    return d.dump();
  }

  // Buffer 0 is the builder's bytes; buffers a test put after it in doc["buffers"] stay.
  static void setFirstBuffer(Json& d, Json first) {
    if (!d.contains("buffers") || !d["buffers"].is_array() || d["buffers"].empty()) d["buffers"] = Json::array({Json()});
    d["buffers"][0] = std::move(first);
  }

  std::string binText() const { return std::string(bin.begin(), bin.end()); }

  std::string glb() {
    Json d = doc;
    std::vector<uint8_t> b = bin;
    while (b.size() % 4) b.push_back(0);
    setFirstBuffer(d, Json{{"byteLength", bin.size()}});
    std::string json = d.dump();
    while (json.size() % 4) json += ' ';
    std::string out = "glTF";
    auto put = [&out](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put(2);
    put(static_cast<uint32_t>(12 + 8 + json.size() + 8 + b.size()));
    put(static_cast<uint32_t>(json.size()));
    put(0x4E4F534Au);
    out += json;
    put(static_cast<uint32_t>(b.size()));
    put(0x004E4942u);
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
    return out;
  }
};

}  // namespace dravik::test
