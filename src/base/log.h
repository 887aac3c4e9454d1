// The diagnostic log, debuglog.txt in the working directory or in the folder given to
// setLogFolder.
//
// Emptied when the log is first opened, then appended to. No levels, stamps or prefixes: callers
// write their own "\n". logText and logInt flush every write so the file is complete up to the
// last of them if the program dies; logFormatted never flushes and never opens the file.
#pragma once

#include <string>
#include <vector>

namespace dravik {

// Creates or empties debuglog.txt, then keeps it open for appending. Returns false when it
// cannot be created (the log then stays closed).
bool openLog();

// The folder the next openLog writes debuglog.txt into; empty for the working directory.
void setLogFolder(const std::string& folder);

// The log file's name as the next openLog uses it.
std::string logPath();

// Appends text unchanged (a percent sign is an ordinary character) and flushes. Opens the log
// first when it is closed; drops the text when that fails. A null text does nothing.
void logText(const char* text);

// Appends the value in decimal followed by one blank, and flushes.
void logInt(int value);

// Appends printf-style formatted text without flushing; writes nothing while the log is closed.
void logFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the names of GL error codes as reportGlErrors does, taking codes from nextError until it
// returns 0 (GL_NO_ERROR). Kept free of GL so it can be tested without a context.
void logGlErrors(unsigned (*nextError)(void* context), void* context);

// Flushes pending logFormatted text.
void flushLog();

// Closes the log so the next write opens (and empties) it again. For tests and shutdown only.
void closeLog();

// True while the log has an open handle.
bool logIsOpen();

// Log text held back: work split over threads captures each part's lines (LogCaptureScope) and
// replays the parts in a fixed order, so the log reads as when the work ran in one thread.
class LogCapture {
 public:
  // Writes what the capture holds as it would have been written, and empties it. Call on a
  // thread that is not capturing into it.
  void replay();

  // For the log functions.
  void add(std::string text, bool flushed);

 private:
  struct Piece {
    std::string text;
    bool flushed;  // logText/logInt (open the log and flush), or logFormatted (neither)
  };
  std::vector<Piece> pieces_;
};

// While a scope lives, what its thread logs goes into the capture instead of the file.
class LogCaptureScope {
 public:
  explicit LogCaptureScope(LogCapture& capture);
  ~LogCaptureScope();
  LogCaptureScope(const LogCaptureScope&) = delete;
  LogCaptureScope& operator=(const LogCaptureScope&) = delete;

 private:
  LogCapture* previous_;
};

}  // namespace dravik
