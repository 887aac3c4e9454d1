// Version-6 MD5 animation reader: the command line's frame range, then per channel the joint,
// attribute, times, frame rate, range, keys (eight per line) and strings (eight per line).
#include <cstring>
#include <new>

#include "anim/animation_reader.h"
#include "base/paths.h"
#include "base/text.h"

namespace dravik {

namespace {

using namespace animtext;

constexpr size_t kMaxStringLength = 29;

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ' ';
}

class Reader6 {
 public:
  Reader6(std::string_view text, ChannelAnimation& anim)
      : lines_(text), anim_(anim), fileSize_(text.size()) {}

  bool run() {
    if (!next() || !std::strstr(line_, "MD5Version 6")) return false;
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

  // Lines that name a channel outside the declared count are read and ignored.
  AnimChannel* channel() {
    if (current_ < 0 || current_ >= static_cast<int>(anim_.channels.size())) return nullptr;
    return &anim_.channels[current_];
  }

  void handleLine() {
    if (std::strstr(line_, "commandline ")) readCommandLine();
    if (std::strstr(line_, "numchannels ")) setChannelCount();
    if (std::strstr(line_, "channel ")) intAfterKeyword(line_, current_);
    if (std::strstr(line_, "joint ")) readJointName();
    if (std::strstr(line_, "attribute ")) readAttribute();
    if (std::strstr(line_, "starttime ")) readStartTime();
    if (std::strstr(line_, "endtime ")) readEndTime();
    if (std::strstr(line_, "framerate ")) readFrameRate();
    if (std::strstr(line_, "range ")) readRange();
    if (std::strstr(line_, "keys ")) readKeys();
    // The line that ended a key block may itself be the strings line.
    if (std::strstr(line_, "strings ")) readStrings();
  }

  void readCommandLine() {
    const char* range = std::strstr(line_, "-range");
    if (!range) {
      anim_.rangeStart = anim_.rangeEnd = 0;
      return;
    }
    Scanner scan(range);
    scan.word("-range");
    if (scan.intValue(anim_.rangeStart)) scan.intValue(anim_.rangeEnd);
  }

  void setChannelCount() {
    int n = 0;
    if (!intAfterKeyword(line_, n) || n < 0 ||
        !fileCanHold(static_cast<size_t>(n), kBytesPerChannel, fileSize_))
      return;
    anim_.numChannels = n;
    anim_.channels.assign(n, AnimChannel{});
  }

  // After the keyword, the next run without tab, newline or double quote: a quoted name may
  // hold blanks.
  void readJointName() {
    AnimChannel* ch = channel();
    if (!ch) return;
    LineBuffer copy(buffer_.text);
    Tokenizer tokens(copy.text);
    if (!tokens.next(kBlankDelimiters)) return;
    const char* name = tokens.next(kQuotedNameDelimiters);
    if (name) ch->jointName = name;
  }

  void readAttribute() {
    AnimChannel* ch = channel();
    if (!ch) return;
    LineBuffer copy(buffer_.text);
    Tokenizer tokens(copy.text);
    if (!tokens.next(kNameDelimiters)) return;
    const char* word = tokens.next(kNameDelimiters);
    if (word) ch->attribute = word;
  }

  void readStartTime() {
    AnimChannel* ch = channel();
    if (!ch || !floatAfterKeyword(line_, ch->startTime)) return;
    if (ch->startTime < anim_.startTime) anim_.startTime = ch->startTime;
  }

  void readEndTime() {
    AnimChannel* ch = channel();
    if (!ch || !floatAfterKeyword(line_, ch->endTime)) return;
    if (ch->endTime > anim_.endTime) anim_.endTime = ch->endTime;
  }

  void readFrameRate() {
    if (AnimChannel* ch = channel()) floatAfterKeyword(line_, ch->frameRate);
  }

  // " range %i %i": only a line that starts with the word matches.
  void readRange() {
    AnimChannel* ch = channel();
    if (!ch) return;
    Scanner scan(line_);
    if (scan.word("range") && scan.intValue(ch->rangeStart)) scan.intValue(ch->rangeEnd);
  }

  // Lines of eight floats; the first line with fewer ends the block, and the values it did
  // hold are kept. Values after the eighth on a line are not read.
  void readKeys() {
    int n = 0;
    if (!intAfterKeyword(line_, n)) return;
    AnimChannel* ch = channel();
    std::vector<float>* keys = nullptr;
    if (ch && n >= 0 && fileCanHold(valuesUsed_ + static_cast<size_t>(n), kBytesPerValue, fileSize_)) {
      valuesUsed_ += n;
      ch->numKeys = n;
      ch->keys.assign(n, 0.0f);
      keys = &ch->keys;
    }
    size_t filled = 0;
    while (next()) {
      float values[8];
      const int count = scanSaneFloats(line_, values, 8);
      for (int k = 0; k < count; ++k, ++filled)
        if (keys && filled < keys->size()) (*keys)[filled] = values[k];
      if (count != 8) return;
    }
  }

  void readStrings() {
    int n = 0;
    if (!intAfterKeyword(line_, n) || n <= 0) return;
    AnimChannel* ch = channel();
    std::vector<std::string>* strings = nullptr;
    if (ch && fileCanHold(stringsUsed_ + static_cast<size_t>(n), kBytesPerString, fileSize_)) {
      stringsUsed_ += n;
      ch->numStrings = n;
      ch->strings.assign(n, std::string());
      strings = &ch->strings;
    }
    size_t filled = 0;
    while (next()) {
      std::string found[8];
      const int count = scanQuotedStrings(found);
      for (int k = 0; k < count; ++k, ++filled)
        if (strings && filled < strings->size()) (*strings)[filled] = found[k];
      if (count != 8) return;
    }
  }

  // Up to eight ` "%[a-zA-Z0-9_ ]"` strings; a string whose closing quote is missing still
  // counts, and ends the scan.
  int scanQuotedStrings(std::string (&out)[8]) {
    const char* p = line_;
    int count = 0;
    while (count < 8) {
      while (isSpace(*p)) ++p;
      if (*p != '"') break;
      ++p;
      const char* start = p;
      while (isNameChar(*p)) ++p;
      if (p == start) break;
      const size_t length = static_cast<size_t>(p - start);
      out[count++].assign(start, length < kMaxStringLength ? length : kMaxStringLength);
      if (*p != '"') break;
      ++p;
    }
    return count;
  }

  LineSource lines_;
  ChannelAnimation& anim_;
  size_t fileSize_;
  LineBuffer buffer_;
  char* line_ = buffer_.text;
  int current_ = 0;
  size_t valuesUsed_ = 0;
  size_t stringsUsed_ = 0;
};

}  // namespace

Result<std::unique_ptr<ChannelAnimation>> parseAnimation6(std::string_view text) {
  using Read = Result<std::unique_ptr<ChannelAnimation>>;
  try {
    auto anim = std::make_unique<ChannelAnimation>();
    Reader6 reader(text, *anim);
    if (!reader.run())
      return Read::failed(Status::badFormat, {}, "not an MD5 version 6 animation");
    return Read::made(std::move(anim));
  } catch (const std::bad_alloc&) {
    return Read::failed(Status::outOfMemory, {}, "out of memory for the animation");
  }
}

Result<std::unique_ptr<ChannelAnimation>> readAnimation6(const std::string& path, Log& log) {
  using Read = Result<std::unique_ptr<ChannelAnimation>>;
  std::string text;
  const Result<> file = animtext::readAnimationFile(path, text, log);
  if (!file.ok()) return Read::failedAs(file);
  Read read = parseAnimation6(text);
  read.path = path;
  return read;
}

}  // namespace dravik
