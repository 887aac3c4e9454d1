#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "base/paths.h"

namespace dravik {

namespace {

constexpr const char* kLogFileName = "debuglog.txt";

std::FILE* logFile = nullptr;
std::string logFolder;  // empty: the working directory

std::string logFilePath() {
  if (logFolder.empty()) return kLogFileName;
  return withTrailingSeparator(logFolder) + kLogFileName;
}

thread_local LogCapture* capture = nullptr;

// GL error codes, spelled out so this unit needs no GL header.
constexpr unsigned kGlInvalidEnum = 0x0500;
constexpr unsigned kGlInvalidValue = 0x0501;
constexpr unsigned kGlInvalidOperation = 0x0502;

}  // namespace

bool openLog() {
  if (logFile) {
    std::fclose(logFile);
    logFile = nullptr;
  }
  const std::string path = logFilePath();
  std::FILE* created = std::fopen(path.c_str(), "w");
  if (!created) return false;
  std::fclose(created);
  logFile = std::fopen(path.c_str(), "a");
  return logFile != nullptr;
}

void setLogFolder(const std::string& folder) { logFolder = folder; }

std::string logPath() { return logFilePath(); }

void logText(const char* text) {
  if (!text) return;
  if (capture) {
    capture->add(text, true);
    return;
  }
  if (!logFile) openLog();
  if (!logFile) return;
  std::fputs(text, logFile);
  std::fflush(logFile);
}

void logInt(int value) {
  if (capture) {
    capture->add(std::to_string(value) + " ", true);
    return;
  }
  if (!logFile) openLog();
  if (!logFile) return;
  std::fprintf(logFile, "%i ", value);
  std::fflush(logFile);
}

void logFormatted(const char* format, ...) {
  if (capture) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
      std::string text(static_cast<size_t>(length), '\0');
      std::vsnprintf(text.data(), text.size() + 1, format, again);
      capture->add(std::move(text), false);
    }
    va_end(again);
    return;
  }
  if (!logFile) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(logFile, format, args);
  va_end(args);
}

void logGlErrors(unsigned (*nextError)(void* context), void* context) {
  unsigned code = nextError(context);
  if (code == 0) return;
  logText("\n");
  while (code != 0) {
    switch (code) {
      case kGlInvalidEnum: logText("GL_INVALID_ENUM "); break;
      case kGlInvalidValue: logText("GL_INVALID_VALUE "); break;
      case kGlInvalidOperation: logText("GL_INVALID_OPERATION "); break;
      default: logText("unhandlederror "); break;
    }
    code = nextError(context);
  }
}

void flushLog() {
  if (logFile) std::fflush(logFile);
}

void closeLog() {
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

bool logIsOpen() { return logFile != nullptr; }

void LogCapture::add(std::string text, bool flushed) {
  pieces_.push_back({std::move(text), flushed});
}

void LogCapture::replay() {
  for (const Piece& piece : pieces_) {
    if (piece.flushed)
      logText(piece.text.c_str());
    else
      logFormatted("%s", piece.text.c_str());
  }
  pieces_.clear();
}

LogCaptureScope::LogCaptureScope(LogCapture& into) : previous_(capture) { capture = &into; }

LogCaptureScope::~LogCaptureScope() { capture = previous_; }

}  // namespace dravik
