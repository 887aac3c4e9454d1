#include "base/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/paths.h"

namespace dravik {

bool LineReader::open(const std::string& path) {
  if (!readWholeFile(path, storage_)) return false;
  data_ = storage_;
  rewind();
  return true;
}

bool LineReader::readLine(char (&line)[kLineBufferSize]) {
  if (pos_ >= data_.size()) {
    eof_ = true;
    return false;
  }
  int n = 0;
  while (n < kLineBufferSize - 1) {
    if (pos_ >= data_.size()) {
      eof_ = true;
      break;
    }
    char c = data_[pos_++];
    if (c == '\r' && pos_ < data_.size() && data_[pos_] == '\n') continue;
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  return true;
}

int splitTokens(char* line, const char* delimiters, char** tokens, int maxTokens) {
  int count = 0;
  char* save = nullptr;
  for (char* token = strtok_r(line, delimiters, &save); token && count < maxTokens;
       token = count < maxTokens ? strtok_r(nullptr, delimiters, &save) : nullptr) {
    tokens[count++] = token;
  }
  return count;
}

bool startsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

bool parseInt(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 0);
  if (end == text) return false;
  // Out-of-range values saturate rather than wrap.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  value = static_cast<int>(v);
  return true;
}

bool parseFloat(const char* text, float& value) {
  char* end = nullptr;
  float v = std::strtof(text, &end);
  if (end == text) return false;
  value = v;
  return true;
}

}  // namespace dravik
