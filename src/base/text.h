// The text kit of every line-based reader (scene, MD5 mesh and animation, OBJ/MTL, ASE): one line
// source, one tokenizer and one set of number conversions.
//
// The formats were read line by line into a 4096-byte buffer, so a longer line arrives in pieces
// of at most 4095 characters, each piece handled as a line of its own. LineSource delivers the
// text in exactly those pieces, without the newline (and the carriage return before it: "\r\n"
// reads as "\n"), and cut at a NUL as a C string would be. It reads text held in memory or streams
// an open file through a window, so a large file costs no more memory than the window.
//
// Numbers read as the formatted-input conversions read them (%i: octal after a leading 0,
// hexadecimal after 0x; %f: every form strtof takes). Decimal floats, which make up most of a
// model file, go through fast_float, which gives the same value as strtof for them.
#pragma once

#include <fast_float/fast_float.h>

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

constexpr int kLineBufferSize = 4096;
constexpr size_t kMaxPiece = kLineBufferSize - 1;  // characters a line buffer holds

// ---------------------------------------------------------------------------------------------
// Lines

class LineSource {
 public:
  // Over text in memory (which must outlive the source).
  explicit LineSource(std::string_view text);
  // Streams `file` from its start, at most `limit` bytes of it, through a window of `window`
  // bytes (more than two pieces). The file is read with pread: its stream position is left
  // alone, and sources on other threads may read the same file at once.
  LineSource(std::FILE* file, size_t limit, size_t window = kDefaultWindow);
  // Streams bytes [begin, end) of `file`; `begin` should be where a piece starts.
  LineSource(std::FILE* file, size_t begin, size_t end, size_t window);

  // The next piece; false at the end of the input.
  bool next(std::string_view& piece);

  // Pieces delivered so far.
  size_t count() const { return count_; }

  // Where the piece delivered last starts, counted in bytes from the start of the text or file.
  size_t pieceOffset() const { return pieceOffset_; }

  // Back to the first piece.
  void rewind();

  static constexpr size_t kDefaultWindow = 4 << 20;  // whole huge pages: two faults fill it

 private:
  static constexpr size_t kLookahead = 2 * kLineBufferSize + 2;

  bool deliver(std::string_view& piece, size_t start, size_t end);
  void refill();

  std::FILE* file_ = nullptr;
  size_t begin_ = 0;      // the first byte of the file to read
  size_t limit_ = 0;      // bytes of the file to read
  size_t fileRead_ = 0;   // bytes of the file read so far
  size_t dataOffset_ = 0;  // offset in the file of data_[0]
  size_t pieceOffset_ = 0;
  std::string_view text_;  // the whole text, for a source in memory
  std::vector<char> buffer_;
  bool fileEnded_ = false;
  std::string_view data_;
  size_t pos_ = 0;
  size_t count_ = 0;
  bool hasNul_ = false;
};

// Every piece of `text`, in order.
std::vector<std::string> linePieces(std::string_view text);

// Upper bound of the pieces a line source delivers from the text or from the first `limit`
// bytes of the file (read with pread, so the stream's position is left alone).
size_t linePieceBound(std::string_view text);
size_t linePieceBound(std::FILE* file, size_t limit);

// A writable, NUL-terminated copy of one piece, for tokenizing in place.
struct LineBuffer {
  char text[kLineBufferSize];
  size_t length = 0;
  LineBuffer() { text[0] = '\0'; }
  explicit LineBuffer(std::string_view piece) { assign(piece); }
  void assign(std::string_view piece);
};

// ---------------------------------------------------------------------------------------------
// Tokens

// A set of delimiter characters.
struct Delimiters {
  bool is[256] = {};
  constexpr explicit Delimiters(const char* chars) {
    for (; *chars; ++chars) is[static_cast<unsigned char>(*chars)] = true;
  }
  bool operator()(char c) const { return is[static_cast<unsigned char>(c)]; }
};

// Blank, tab and newline: the usual token separators of the text formats.
inline constexpr const char* kBlanks = " \t\n";
inline constexpr Delimiters kBlankDelimiters(" \t\n");
// Names end at blanks and double quotes too.
inline constexpr Delimiters kNameDelimiters(" \t\n\"");
// Quoted names that may hold blanks end only at tabs, newlines and double quotes.
inline constexpr Delimiters kQuotedNameDelimiters("\t\n\"");

// Splits a NUL-terminated line in place like repeated strtok, with the delimiter set chosen per
// call.
class Tokenizer {
 public:
  explicit Tokenizer(char* text) : p_(text) {}
  // The next token, NUL-terminated in place; null when none is left.
  char* next(const Delimiters& d, size_t* length = nullptr);
  // Where the next call starts looking.
  char* rest() const { return p_; }

 private:
  char* p_;
};

// The first tokens of a line, split in place at one delimiter set; tokens past kMax are not
// split off (the line after the last stored token is left as it was).
struct Tokens {
  static constexpr int kMax = 8;
  const char* text[kMax];
  size_t length[kMax];
  int count = 0;
  Tokens(char* line, const Delimiters& d, int max = kMax);
  const char* operator[](int i) const { return i < count ? text[i] : nullptr; }
  // The token as %i reads it; 0 when absent or unreadable.
  int intAt(int i) const;
  // The token as %f reads it; 0 when absent or unreadable.
  float floatAt(int i) const;
};

// True when `line` begins with `prefix`.
bool startsWith(const char* line, const char* prefix);
inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The first occurrence of `key` in `line`; when there is none and the key ends with a blank, the
// first occurrence of the key with that blank turned into a tab. An empty or absent key (or an
// absent line) gives the line itself. Null when the key is not found.
const char* findKeyword(const char* line, const char* key);

// The second token of `line` when split at `separators`, or an empty string. When `rest` is given,
// it receives the text after that token (empty when there is none).
std::string secondToken(const char* line, const char* separators, const char** rest = nullptr);

// ---------------------------------------------------------------------------------------------
// Numbers

// White space as the formatted-input conversions skip it.
inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline const char* skipSpace(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

// Parses an integer as %i does (leading white space skipped; out-of-range values saturate).
// Returns the end of the number, or null when no digits were read.
const char* scanInt(const char* text, int& value);
inline bool parseInt(const char* text, int& value) { return scanInt(text, value) != nullptr; }

// Parses a float as %f does (leading white space skipped). Returns the end of the number, or null
// when none was read; `value` is then left alone.
const char* scanFloat(const char* text, float& value);
inline bool parseFloat(const char* text, float& value) {
  return scanFloat(text, value) != nullptr;
}

// A whole token of known length as %i / %f read it; 0 when unreadable.
inline int intToken(const char* token, size_t length);
inline float floatToken(const char* token, size_t length);

// Up to `count` floats separated by white space, as "%f %f ..." reads them; returns how many
// were read. Values that were not read are left as they were.
int scanFloats(const char* text, float* values, int count);

// A cursor over one line that matches a formatted-input pattern piece by piece: a blank in the
// pattern skips any run of white space, %f and %i skip leading white space.
class Scanner {
 public:
  explicit Scanner(const char* text) : p_(text) {}
  void skipSpace() { p_ = dravik::skipSpace(p_); }
  // Matches one literal character after any white space.
  bool literal(char c);
  // Matches a word after any white space.
  bool word(const char* w);
  bool floatValue(float& value);
  bool intValue(int& value);
  const char* position() const { return p_; }

 private:
  const char* p_;
};

// A finite value as it is, NaN and infinities as 0.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }


// ---------------------------------------------------------------------------------------------
// The calls made for every line and token, defined here so that the readers' loops inline them.

inline void LineBuffer::assign(std::string_view piece) {
  length = std::min(piece.size(), kMaxPiece);
  std::memcpy(text, piece.data(), length);
  text[length] = '\0';
}

inline bool LineSource::next(std::string_view& piece) {
  if (file_ && !fileEnded_ && data_.size() - pos_ < kLookahead) refill();
  if (pos_ >= data_.size()) return false;
  ++count_;
  const char* base = data_.data();
  const size_t start = pos_;
  pieceOffset_ = dataOffset_ + start;
  const size_t window = std::min(data_.size() - start, kMaxPiece + 1);
  const char* nl = static_cast<const char*>(std::memchr(base + start, '\n', window));
  if (nl) {
    const size_t end = static_cast<size_t>(nl - base);
    size_t textEnd = end;
    if (textEnd > start && base[textEnd - 1] == '\r') --textEnd;
    if (textEnd - start + 1 <= kMaxPiece) {  // text and newline fit the buffer
      pos_ = end + 1;
      return deliver(piece, start, textEnd);
    }
  } else if (data_.size() - start <= kMaxPiece) {  // last line, no newline
    pos_ = data_.size();
    return deliver(piece, start, pos_);
  }
  // A line longer than the buffer: take it character by character as the buffer does.
  size_t n = 0;
  size_t end = start;
  bool newline = false;
  while (n < kMaxPiece && end < data_.size()) {
    const char c = base[end++];
    if (c == '\r' && end < data_.size() && base[end] == '\n') continue;
    ++n;
    if (c == '\n') {
      newline = true;
      break;
    }
  }
  pos_ = end;
  size_t textEnd = end;
  if (newline) {
    --textEnd;
    if (textEnd > start && base[textEnd - 1] == '\r') --textEnd;
  }
  return deliver(piece, start, textEnd);
}

inline bool LineSource::deliver(std::string_view& piece, size_t start, size_t end) {
  piece = data_.substr(start, end - start);
  if (hasNul_) piece = piece.substr(0, ::strnlen(piece.data(), piece.size()));
  return true;
}

inline char* Tokenizer::next(const Delimiters& d, size_t* length) {
  while (*p_ && d(*p_)) ++p_;
  if (!*p_) return nullptr;
  char* token = p_;
  while (*p_ && !d(*p_)) ++p_;
  if (length) *length = static_cast<size_t>(p_ - token);
  if (*p_) *p_++ = '\0';
  return token;
}

inline Tokens::Tokens(char* line, const Delimiters& d, int max) {
  Tokenizer tokenizer(line);
  if (max > kMax) max = kMax;
  while (count < max) {
    char* t = tokenizer.next(d, &length[count]);
    if (!t) break;
    text[count++] = t;
  }
}

inline int Tokens::intAt(int i) const { return i < count ? intToken(text[i], length[i]) : 0; }

inline float Tokens::floatAt(int i) const { return i < count ? floatToken(text[i], length[i]) : 0.0f; }

inline int intToken(const char* t, size_t len) {
  if (!t) return 0;
  const size_t i = (t[0] == '-') ? 1 : 0;
  if (len > i && len - i <= 9 && (t[i] != '0' || len - i == 1)) {
    int value = 0;
    size_t k = i;
    for (; k < len && t[k] >= '0' && t[k] <= '9'; ++k) value = value * 10 + (t[k] - '0');
    if (k == len) return i ? -value : value;
  }
  int value = 0;
  return parseInt(t, value) ? value : 0;
}

inline float floatToken(const char* t, size_t len) {
  if (!t) return 0.0f;
  float value = 0.0f;
  auto result = fast_float::from_chars(t, t + len, value);
  if (result.ec == std::errc() && result.ptr == t + len) return value;
  return std::strtof(t, nullptr);
}

}  // namespace dravik
