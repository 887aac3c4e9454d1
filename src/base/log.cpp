/*
 * Turns the convenience calls of Log into pieces of text for the virtual write, and implements the
 * two logs that keep them. Whether a piece is durable decides what happens to it: LogFile opens
 * itself and flushes only for durable text, while LogCapture stores the flag beside the text, so a
 * replay has the same effect on the target as direct writes.
 */
#include "base/log.h"

#include <cstdarg>
#include <string>
#include <utility>

#include "base/paths.h"

namespace dravik {

namespace {

constexpr const char* kLogFileName = "debuglog.txt";

// GL error codes, spelled out so this unit needs no GL header.
constexpr unsigned kGlInvalidEnum = 0x0500;
constexpr unsigned kGlInvalidValue = 0x0501;
constexpr unsigned kGlInvalidOperation = 0x0502;

}  // namespace

void Log::number(int value) { text(std::to_string(value) + " "); }

// Formats twice: the first pass only measures, the second fills a string of that length. The first
// pass uses up args, hence the copy. An empty result or a formatting error writes nothing.
void Log::format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::string formatted(static_cast<size_t>(length), '\0');
    // The extra byte is for the terminating null, which lands on the string's own; without it the
    // last character would be lost.
    std::vsnprintf(formatted.data(), formatted.size() + 1, format, again);
    write(formatted, false);
  }
  va_end(again);
}

void Log::glErrors(unsigned (*nextError)(void* context), void* context) {
  unsigned code = nextError(context);
  if (code == 0) return;
  text("\n");
  while (code != 0) {
    switch (code) {
      case kGlInvalidEnum: text("GL_INVALID_ENUM "); break;
      case kGlInvalidValue: text("GL_INVALID_VALUE "); break;
      case kGlInvalidOperation: text("GL_INVALID_OPERATION "); break;
      default: text("unhandlederror "); break;
    }
    code = nextError(context);
  }
}

LogFile::LogFile(std::string folder) : folder_(std::move(folder)) {}

LogFile::~LogFile() { close(); }

std::string LogFile::path() const {
  if (folder_.empty()) return kLogFileName;
  return withTrailingSeparator(folder_) + kLogFileName;
}

bool LogFile::open() {
  close();
  const std::string name = path();
  std::FILE* created = std::fopen(name.c_str(), "w");
  if (!created) return false;
  std::fclose(created);
  // Append mode puts each write at the file's current end, even if another program has changed its
  // length meanwhile.
  file_ = std::fopen(name.c_str(), "a");
  return file_ != nullptr;
}

void LogFile::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void LogFile::flush() {
  if (file_) std::fflush(file_);
}

void LogFile::write(std::string_view text, bool durable) {
  if (durable && !file_) open();
  if (!file_) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  if (durable) std::fflush(file_);
}

void LogCapture::write(std::string_view text, bool durable) {
  pieces_.push_back({std::string(text), durable});
}

void LogCapture::replayInto(Log& into) {
  for (const Piece& piece : pieces_) into.write(piece.text, piece.durable);
  pieces_.clear();
}

std::string LogCapture::contents() const {
  std::string all;
  for (const Piece& piece : pieces_) all += piece.text;
  return all;
}

}  // namespace dravik
