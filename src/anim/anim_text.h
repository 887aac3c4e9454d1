// Small scanning helpers shared by the two MD5 animation readers: formatted-input style
// matching of floats, integers and literals, and the limits on what a file may make us allocate.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace dravik::animtext {

// Ceilings on declared counts. Real animations stay far below them; a file that declares more
// describes no animation we could play and must not make us allocate without bound.
constexpr int kMaxFrames = 1 << 20;
constexpr int kMaxJoints = 1 << 16;
constexpr int kMaxComponents = 6 * kMaxJoints;
constexpr int kMaxChannels = 1 << 16;
constexpr size_t kMaxValues = size_t{1} << 24;   // floats per animation (frames or keys)
constexpr size_t kMaxStrings = size_t{1} << 20;  // strings per animation

// Values are kept finite and within a range where interpolation and the joint chain cannot
// overflow into infinities or NaN.
constexpr float kMaxMagnitude = 1e9f;
inline float saneValue(float v) {
  if (!std::isfinite(v)) return 0.0f;
  if (v > kMaxMagnitude) return kMaxMagnitude;
  if (v < -kMaxMagnitude) return -kMaxMagnitude;
  return v;
}

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A cursor over one line that matches a formatted-input pattern piece by piece: a blank in the
// pattern skips any run of white space, %f and %i skip leading white space.
class Scanner {
 public:
  explicit Scanner(const char* text) : p_(text) {}

  void skipSpace() {
    while (isSpace(*p_)) ++p_;
  }
  // Matches one literal character (after white space when `afterSpace`).
  bool literal(char c, bool afterSpace = true) {
    if (afterSpace) skipSpace();
    if (*p_ != c) return false;
    ++p_;
    return true;
  }
  bool word(const char* w) {
    skipSpace();
    const size_t n = std::strlen(w);
    if (std::strncmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }
  bool floatValue(float& value) {
    char* end = nullptr;
    const float v = std::strtof(p_, &end);
    if (end == p_) return false;
    p_ = end;
    value = saneValue(v);
    return true;
  }
  bool intValue(int& value) {
    skipSpace();
    if (!parseInt(p_, value)) return false;
    char* end = nullptr;
    std::strtol(p_, &end, 0);
    p_ = end;
    return true;
  }
  const char* position() const { return p_; }

 private:
  const char* p_;
};

// Up to `max` floats separated by white space, as "%f %f ..." reads them; returns how many.
inline int scanFloats(const char* text, float* out, int max) {
  Scanner scan(text);
  int n = 0;
  while (n < max && scan.floatValue(out[n])) ++n;
  return n;
}

// The second blank-separated token of a line as an integer or a float; false when the line
// has no second token or it holds no number.
inline bool secondToken(const char* line, const char*& token) {
  Scanner scan(line);
  scan.skipSpace();
  const char* p = scan.position();
  while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;  // first token
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  if (!*p) return false;
  token = p;
  return true;
}

inline bool intAfterKeyword(const char* line, int& value) {
  const char* token = nullptr;
  return secondToken(line, token) && parseInt(token, value);
}

inline bool floatAfterKeyword(const char* line, float& value) {
  const char* token = nullptr;
  if (!secondToken(line, token) || !parseFloat(token, value)) return false;
  value = saneValue(value);
  return true;
}

}  // namespace dravik::animtext
