// Line reading and tokenizing shared by every text reader (scene, MD5, OBJ/MTL, ASE).
//
// The formats were read line by line into a 4096-byte buffer, so a longer line arrives in pieces
// of at most 4095 characters, each piece handled as a line of its own. LineReader reproduces that
// over a file held in memory, including when the end-of-file state becomes visible, and reads
// "\r\n" as "\n" the way a text-mode read on the files' home system did.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

constexpr int kLineBufferSize = 4096;

class LineReader {
 public:
  LineReader() = default;
  explicit LineReader(std::string_view data) : data_(data) {}

  // Loads the whole file found by the path rules; false when it cannot be opened.
  bool open(const std::string& path);

  // Copies the next piece of at most kLineBufferSize - 1 characters, up to and including a
  // newline, into `line` and terminates it. Returns false at the end of the data, like fgets.
  bool readLine(char (&line)[kLineBufferSize]);

  // The end-of-file state as a C stream reports it: set once a read has run into the end of the
  // data (a last line without a newline, or a read after the last line).
  bool eof() const { return eof_; }

  // Back to the first line.
  void rewind() {
    pos_ = 0;
    eof_ = false;
  }

  std::string_view data() const { return data_; }

 private:
  std::string storage_;
  std::string_view data_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// Splits `line` in place at any of `delimiters`, like repeated strtok: writes up to `maxTokens`
// token pointers and returns how many were found (tokens past maxTokens are not counted; the
// line after the last stored token is left as it was).
int splitTokens(char* line, const char* delimiters, char** tokens, int maxTokens);

// Blank, tab and newline: the usual token separators of the text formats.
inline constexpr const char* kBlanks = " \t\n";

// True when `line` begins with `prefix`.
bool startsWith(const char* line, const char* prefix);

// Parses an integer as the formatted-input conversion %i does: optional sign, then octal after a
// leading 0, hexadecimal after 0x, decimal otherwise. Returns false when no digits were read.
bool parseInt(const char* text, int& value);

// Parses a float as %f does. Returns false when no number was read.
bool parseFloat(const char* text, float& value);

}  // namespace dravik
