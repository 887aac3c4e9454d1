// Readers of MD5 animation files, version 10 (hierarchy + frames) and version 6 (channels), and
// loadModel, which reads a model file and then its animation.
//
// Each reader takes a path (found by the path rules) or the file's text held in memory, and
// yields the animation, or says why not: notFound (with the path), badFormat when the first line
// names another version, outOfMemory when memory runs out. Malformed content never fails the
// read: what cannot be used is skipped, a declared count is believed only as far as a file of its
// length could hold that many records (so a short file cannot make us allocate much, while a
// large one reads whole), and every value is kept finite.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "base/result.h"
#include "base/text.h"
#include "model/animation_data.h"
#include "model/model.h"

namespace dravik {

Result<std::unique_ptr<Animation>> readAnimation10(const std::string& path, Log& log);
Result<std::unique_ptr<Animation>> parseAnimation10(std::string_view text);

Result<std::unique_ptr<ChannelAnimation>> readAnimation6(const std::string& path, Log& log);
Result<std::unique_ptr<ChannelAnimation>> parseAnimation6(std::string_view text);

// Reads the animation (as named, then under the model's base path, then in its game folder's
// archives) into the model and binds it to the joints. An empty name drops the version-6
// animation. An animation that cannot be read leaves the model without one.
Result<> loadAnimation(Model& model, const char* animationName);

// Binds an animation held by the model to its joints by name: a version-10 hierarchy's joints
// (and the parents they are posed from), or a version-6 file's channels (and what each drives).
// Whoever sets `animation10` or `animation6` by hand calls the matching one.
void bindAnimation10(Model& model);
void bindChannels(Model& model);

// Picks which of a glTF model's own animations plays: by its name, or by its number (counted
// from 0) when `choice` is all digits. False, with the reason in `error`, when the model has no
// such animation; the choice then stays as it was.
bool chooseNodeAnimation(Model& model, const std::string& choice, std::string& error);
// Plays the next of a glTF model's own animations (after the last, the first again); false when
// the model has fewer than two.
bool nextNodeAnimation(Model& model);
// The names under which a glTF model's own animations are offered ("animation N", counted from
// 0, for an unnamed one); empty for a model without any.
std::vector<std::string> nodeAnimationNames(const Model& model);
// The one playing, counted from 0; -1 when none does.
int activeNodeAnimation(const Model& model);
// Plays the model's own animation number `index` (from 0); false when it has no such one.
bool playNodeAnimation(Model& model, int index);

// Reads the model file into `model` (Model::readFile) and then, when the model was read,
// the animation (loadAnimation; none when `animationName` is null). The result is the
// model file's; an animation that cannot be read leaves the model as it is, and says so in the
// log.
Result<> loadModel(Model& model, const char* fileName, const char* animationName);

// Pieces shared by the two animation readers.
namespace animtext {

// The fewest bytes of a file that describe one record: a frame ("frame 0 {" and "}" lines), a
// joint or channel line, one value ("0 ") and one string ("\"a\" "). A count that would need more
// of the file than it has cannot be honest, and is not believed.
constexpr size_t kBytesPerFrame = 8;
constexpr size_t kBytesPerJoint = 8;
constexpr size_t kBytesPerChannel = 8;
constexpr size_t kBytesPerValue = 2;
constexpr size_t kBytesPerString = 3;

// The whole file at `path` (found by the path rules) into `text`: notFound when there is no
// regular file of that name, outOfMemory when there is but it could not be held. `log` gets
// readWholeFile's lines.
Result<> readAnimationFile(const std::string& path, std::string& text, Log& log);

// Whether `count` records of `bytesEach` bytes fit in a file of `fileSize` bytes.
inline bool fileCanHold(size_t count, size_t bytesEach, size_t fileSize) {
  return count <= fileSize / bytesEach + 1;
}

// Values are kept finite and within a range where interpolation and the joint chain cannot
// overflow into infinities or NaN.
constexpr float kMaxMagnitude = 1e9f;
inline float saneValue(float v) {
  if (!std::isfinite(v)) return 0.0f;
  if (v > kMaxMagnitude) return kMaxMagnitude;
  if (v < -kMaxMagnitude) return -kMaxMagnitude;
  return v;
}

// The second blank-separated token of a line (after leading white space); false when the line
// has none.
inline bool secondTokenOf(const char* line, const char*& token) {
  const char* p = skipSpace(line);
  p += std::strcspn(p, kBlanks);  // the first token
  p += std::strspn(p, kBlanks);
  if (!*p) return false;
  token = p;
  return true;
}

inline bool intAfterKeyword(const char* line, int& value) {
  const char* token = nullptr;
  return secondTokenOf(line, token) && parseInt(token, value);
}

inline bool floatAfterKeyword(const char* line, float& value) {
  const char* token = nullptr;
  if (!secondTokenOf(line, token) || !parseFloat(token, value)) return false;
  value = saneValue(value);
  return true;
}

// Up to `max` floats as "%f %f ..." reads them, each kept sane; returns how many.
inline int scanSaneFloats(const char* text, float* out, int max) {
  const int n = scanFloats(text, out, max);
  for (int i = 0; i < n; ++i) out[i] = saneValue(out[i]);
  return n;
}

}  // namespace animtext

}  // namespace dravik
