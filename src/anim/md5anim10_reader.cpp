// Version-10 MD5 animation reader: counts, hierarchy, bounds, base frame and frame blocks.
#include <cstring>
#include <new>

#include "anim/animation_reader.h"
#include "base/paths.h"
#include "base/text.h"

namespace dravik {

namespace {

using namespace animtext;

class Reader10 {
 public:
  Reader10(std::string_view text, Animation& anim)
      : lines_(text), anim_(anim), fileSize_(text.size()) {}

  bool run() {
    if (!next() || !std::strstr(line_, "MD5Version 10")) return false;
    while (next()) handleLine();
    return true;
  }

 private:
  bool next() {
    std::string_view piece;
    if (!lines_.next(piece)) return false;
    buffer_.assign(piece);
    return true;
  }

  void handleLine() {
    if (std::strstr(line_, "commandline ")) return;  // the exporter's command: nothing to read
    if (std::strstr(line_, "numFrames ")) setFrameCount();
    if (std::strstr(line_, "numJoints ")) setJointCount();
    if (std::strstr(line_, "frameRate ")) floatAfterKeyword(line_, anim_.frameRate);
    if (std::strstr(line_, "numAnimatedComponents ")) setComponentCount();
    // Each block leaves its last line in the buffer; the later keywords look at that line.
    if (startsWith(line_, "hierarchy ")) readHierarchy();
    if (startsWith(line_, "bounds ")) readBounds();
    if (startsWith(line_, "baseframe ")) readBaseFrame();
    if (startsWith(line_, "frame ")) readFrame();
  }

  void setFrameCount() {
    int n = 0;
    if (!intAfterKeyword(line_, n) || n < 0) return;
    const int components = anim_.numAnimatedComponents;
    if (!fileCanHold(static_cast<size_t>(n), kBytesPerFrame, fileSize_) ||
        !fileCanHold(static_cast<size_t>(n) * components, kBytesPerValue, fileSize_))
      return;
    anim_.numFrames = n;
    anim_.bounds.assign(static_cast<size_t>(n) * 6, 0.0f);
    // Frames always carry the component count already known, so a repeated count line cannot
    // leave frames shorter than the hierarchy expects.
    anim_.frames.assign(n, std::vector<float>(components, 0.0f));
    haveFrameCount_ = true;
  }

  void setJointCount() {
    int n = 0;
    if (!intAfterKeyword(line_, n) || n < 0 ||
        !fileCanHold(static_cast<size_t>(n), kBytesPerJoint, fileSize_))
      return;
    anim_.numJoints = n;
    anim_.baseFrame.assign(static_cast<size_t>(n) * 6, 0.0f);
    anim_.hierarchy.assign(n, AnimJoint{});
    haveJointCount_ = true;
  }

  void setComponentCount() {
    int n = 0;
    if (!haveFrameCount_ || !intAfterKeyword(line_, n) || n < 0) return;
    if (!fileCanHold(static_cast<size_t>(n), kBytesPerValue, fileSize_) ||
        !fileCanHold(static_cast<size_t>(n) * anim_.numFrames, kBytesPerValue, fileSize_))
      return;
    anim_.numAnimatedComponents = n;
    for (std::vector<float>& frame : anim_.frames) frame.assign(n, 0.0f);
  }

  void readHierarchy() {
    if (!haveJointCount_) return;
    for (int i = 0; i < anim_.numJoints; ++i) {
      if (!next() || line_[0] == '}') return;
      parseJoint(anim_.hierarchy[i]);
    }
  }

  // Name: the first run without tab, newline or double quote (so it may hold blanks), then
  // parent, flags and start index as blank-separated integers; a comment may follow.
  void parseJoint(AnimJoint& joint) {
    Tokenizer tokens(line_);
    const char* name = tokens.next(kQuotedNameDelimiters);
    if (!name) return;
    joint.name = name;
    int* fields[3] = {&joint.parent, &joint.flags, &joint.startIndex};
    for (int* field : fields) {
      const char* token = tokens.next(kBlankDelimiters);
      if (!token) return;
      parseInt(token, *field);
    }
  }

  void readBounds() {
    if (!haveFrameCount_) return;
    for (int i = 0; i < anim_.numFrames; ++i) {
      if (!next() || line_[0] == '}') return;
      readTwoTriples(&anim_.bounds[static_cast<size_t>(i) * 6]);
    }
  }

  void readBaseFrame() {
    if (!haveJointCount_) return;
    for (int i = 0; i < anim_.numJoints; ++i) {
      if (!next() || line_[0] == '}') return;
      readTwoTriples(&anim_.baseFrame[static_cast<size_t>(i) * 6]);
    }
  }

  // " ( %f %f %f ) ( %f %f %f )": the values matched before a mismatch are kept.
  void readTwoTriples(float* out) {
    Scanner scan(line_);
    for (int group = 0; group < 2; ++group) {
      if (!scan.literal('(')) return;
      for (int k = 0; k < 3; ++k)
      {
        float& value = out[group * 3 + k];
        if (!scan.floatValue(value)) return;
        value = saneValue(value);
      }
      if (!scan.literal(')')) return;
    }
  }

  // The values of one frame may be spread over any number of lines, at most eight per line.
  void readFrame() {
    int n = -1;
    intAfterKeyword(line_, n);
    std::vector<float>* frame =
        (n >= 0 && n < static_cast<int>(anim_.frames.size())) ? &anim_.frames[n] : nullptr;
    size_t filled = 0;
    while (next() && line_[0] != '}') {
      float values[8];
      const int count = scanSaneFloats(line_, values, 8);
      for (int k = 0; k < count; ++k, ++filled)
        if (frame && filled < frame->size()) (*frame)[filled] = values[k];
    }
  }

  LineSource lines_;
  Animation& anim_;
  size_t fileSize_;
  LineBuffer buffer_;
  char* line_ = buffer_.text;
  bool haveFrameCount_ = false;
  bool haveJointCount_ = false;
};

}  // namespace

Result<std::unique_ptr<Animation>> parseAnimation10(std::string_view text) {
  using Read = Result<std::unique_ptr<Animation>>;
  try {
    auto anim = std::make_unique<Animation>();
    Reader10 reader(text, *anim);
    if (!reader.run())
      return Read::failed(Status::badFormat, {}, "not an MD5 version 10 animation");
    return Read::made(std::move(anim));
  } catch (const std::bad_alloc&) {
    return Read::failed(Status::outOfMemory, {}, "out of memory for the animation");
  }
}

Result<std::unique_ptr<Animation>> readAnimation10(const std::string& path, Log& log) {
  using Read = Result<std::unique_ptr<Animation>>;
  std::string text;  // readWholeFile catches running out of memory itself
  const Result<> file = animtext::readAnimationFile(path, text, log);
  if (!file.ok()) return Read::failedAs(file);
  Read read = parseAnimation10(text);
  read.path = path;
  return read;
}

}  // namespace dravik
