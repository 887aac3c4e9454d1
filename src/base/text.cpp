/*
 * Fills the window behind LineSource, bounds the number of pieces a text can give, finds keywords
 * and tokens, and reads numbers. rewind() puts a source back at its first byte and refill() then
 * keeps enough unread text in buffer_ for next() to see a whole piece. The number readers return
 * the end of what they read, or null, so scanFloats and Scanner chain them by moving their cursor
 * only after a success.
 */
#include "base/text.h"

#include <fast_float/fast_float.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fresh_memory.h"

namespace dravik {

// ---------------------------------------------------------------------------------------------
// Lines

LineSource::LineSource(std::string_view text) : text_(text) { rewind(); }

LineSource::LineSource(std::FILE* file, size_t limit, size_t window)
    : LineSource(file, 0, limit, window) {}

LineSource::LineSource(std::FILE* file, size_t begin, size_t end, size_t window)
    : file_(file), begin_(begin), limit_(end > begin ? end - begin : 0) {
  // The limit + 1 below leaves a byte free once a small file is in, so refill() goes round again,
  // reads nothing and sets fileEnded_ at once. A 100-byte file still gets 2 * kLookahead = 16388
  // bytes.
  const size_t limit = limit_;
  // A small file needs no more window than itself.
  window = std::max(std::min(window, limit + 1), 2 * kLookahead);
  reserveFresh(buffer_, window);
  buffer_.resize(window);
  rewind();
}

void LineSource::rewind() {
  pos_ = 0;
  count_ = 0;
  pieceOffset_ = 0;
  dataOffset_ = begin_;
  if (!file_) {
    data_ = text_;
    hasNul_ = std::memchr(data_.data(), 0, data_.size()) != nullptr;
    return;
  }
  fileRead_ = 0;
  fileEnded_ = false;
  hasNul_ = false;
  // refill() keeps whatever data_ holds from pos_ on, so the old window has to be dropped before
  // reading from the start.
  data_ = {};
  refill();
}

// Moves the unread tail to the front of the window and reads on behind it.
void LineSource::refill() {
  const size_t kept = data_.size() - pos_;
  if (kept) std::memmove(buffer_.data(), data_.data() + pos_, kept);
  // The bytes before pos_ leave the window, so its first byte now stands that much further into
  // the file; pieceOffset() depends on this.
  dataOffset_ += pos_;
  size_t filled = kept;
  while (filled < buffer_.size()) {
    // At the limit `want` is 0 and n stays 0, which ends the source just as the end of the file or
    // a failed read does.
    const size_t want = std::min(buffer_.size() - filled, limit_ - fileRead_);
    ssize_t n = 0;
    if (want) {
      do {
        n = ::pread(::fileno(file_), buffer_.data() + filled, want,
                    static_cast<off_t>(begin_ + fileRead_));
      } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
      fileEnded_ = true;
      break;
    }
    const size_t got = static_cast<size_t>(n);
    // Once set, this stays set until rewind(), and deliver() then looks for a NUL in each piece.
    hasNul_ = hasNul_ || std::memchr(buffer_.data() + filled, 0, got) != nullptr;
    filled += got;
    fileRead_ += got;
  }
  data_ = std::string_view(buffer_.data(), filled);
  pos_ = 0;
}

std::vector<std::string> linePieces(std::string_view text) {
  std::vector<std::string> pieces;
  LineSource source(text);
  std::string_view piece;
  while (source.next(piece)) pieces.emplace_back(piece);
  return pieces;
}

size_t linePieceBound(std::string_view text) {
  const size_t newlines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A piece ends at a newline, at the end of the text or after kMaxPiece characters. 10000 bytes
  // with 3 newlines give at most 3 + 1 + 2 = 6.
  return newlines + 1 + text.size() / kMaxPiece;
}

size_t linePieceBound(std::FILE* file, size_t limit) {
  size_t newlines = 0, bytes = 0;
  std::vector<char> buffer(1 << 16);
  while (bytes < limit) {
    const size_t want = std::min(buffer.size(), limit - bytes);
    const ssize_t n = ::pread(::fileno(file), buffer.data(), want, static_cast<off_t>(bytes));
    if (n <= 0) break;
    newlines += static_cast<size_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
    bytes += static_cast<size_t>(n);
  }
  return newlines + 1 + bytes / kMaxPiece;
}


// ---------------------------------------------------------------------------------------------
// Tokens

bool startsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

const char* findKeyword(const char* line, const char* key) {
  if (!line || !key || !*key) return line;
  if (const char* found = std::strstr(line, key)) return found;
  const size_t n = std::strlen(key);
  // Only a key ending in a blank gets the second search, with that last character alone replaced.
  if (key[n - 1] != ' ') return nullptr;
  std::string tabbed(key, n);
  tabbed[n - 1] = '\t';
  return std::strstr(line, tabbed.c_str());
}

std::string secondToken(const char* line, const char* separators, const char** rest) {
  static const char kEmpty[] = "";
  if (rest) *rest = kEmpty;
  const char* p = line;
  for (int token = 0; token < 2; ++token) {
    p += std::strspn(p, separators);
    if (!*p) return {};
    const size_t length = std::strcspn(p, separators);
    if (token == 1) {
      if (rest) *rest = p + length;
      return std::string(p, length);
    }
    p += length;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {

// Characters after which strtof might have read on where fast_float stopped (hexadecimal
// floats, "infinity", "nan(...)", a leading '+'): there the C library decides.
bool mayContinue(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '.' || c == '(' || c == '+' || c == '-';
}

}  // namespace

const char* scanInt(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 0);
  if (end == text) return nullptr;
  // Out-of-range values saturate rather than wrap.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  value = static_cast<int>(v);
  return end;
}

const char* scanFloat(const char* text, float& value) {
  // Numbers of the files are short; a longer one (or any doubt) goes to the C library.
  constexpr size_t kLongest = 64;
  const char* p = skipSpace(text);
  const size_t n = ::strnlen(p, kLongest);
  const char* end = p + n;
  float v = 0.0f;
  auto result = fast_float::from_chars(p, end, v);
  // "0x1p3" shows the need for the second test: fast_float reads 0 and stops at 'x', so strtof
  // reads it again as 8. A number filling all 64 characters may go on behind them and is read
  // again too.
  if (result.ec == std::errc() &&
      (result.ptr < end ? !mayContinue(*result.ptr) : n < kLongest)) {
    value = v;
    return result.ptr;
  }
  char* cEnd = nullptr;
  v = std::strtof(text, &cEnd);
  if (cEnd == text) return nullptr;
  value = v;
  return cEnd;
}

int scanFloats(const char* text, float* values, int count) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    float v = 0.0f;
    const char* end = scanFloat(p, v);
    if (!end) return i;
    values[i] = v;
    p = end;
  }
  return count;
}

bool Scanner::literal(char c) {
  skipSpace();
  // The white space stays skipped even when the character does not match.
  if (*p_ != c) return false;
  ++p_;
  return true;
}

bool Scanner::word(const char* w) {
  skipSpace();
  const size_t n = std::strlen(w);
  // Only the first n characters are compared, so the word "ab" also matches the start of "abc".
  if (std::strncmp(p_, w, n) != 0) return false;
  p_ += n;
  return true;
}

bool Scanner::floatValue(float& value) {
  const char* end = scanFloat(p_, value);
  if (!end) return false;
  p_ = end;
  return true;
}

bool Scanner::intValue(int& value) {
  const char* end = scanInt(p_, value);
  if (!end) return false;
  p_ = end;
  return true;
}


}  // namespace dravik
