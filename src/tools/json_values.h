// JSON forms of the program's values, shared by the dravik-info reports.
#pragma once

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "model/math.h"

namespace dravik {

using Json = nlohmann::ordered_json;

// A float as the double nearest to its shortest decimal form, so 0.1f prints as 0.1 and reads
// back as the same float. NaN and infinities have no JSON form and print as null.
inline Json jsonNumber(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  auto written = std::to_chars(text, text + sizeof text, value);
  double shortest = value;
  std::from_chars(text, written.ptr, shortest);
  return shortest;
}

inline Json jsonVec3(const Vec3& v) {
  return Json::array({jsonNumber(v.x), jsonNumber(v.y), jsonNumber(v.z)});
}

inline Json jsonFloats(const float* values, int count) {
  Json array = Json::array();
  for (int i = 0; i < count; ++i) array.push_back(jsonNumber(values[i]));
  return array;
}

}  // namespace dravik
