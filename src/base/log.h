// Diagnostic text: what the program did and what went wrong, as lines a person reads
// afterwards. No levels, stamps or prefixes: callers write their own "\n".
//
// A Log is handed to whoever writes: loading finds it in its environment, the renderer and the
// tools are given it. debuglog.txt is one kind of Log (LogFile); text held back for later
// (parallel work, tests) is another (LogCapture).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

class Log {
 public:
  virtual ~Log() = default;

  // Appends text unchanged (a percent sign is an ordinary character) and makes it durable at
  // once, so a file holds it even if the program dies next. A null text does nothing.
  void text(const char* text) {
    if (text) write(text, true);
  }
  void text(std::string_view text) { write(text, true); }

  // Appends the value in decimal followed by one blank, durable at once.
  void number(int value);

  // Appends printf-style formatted text that may wait for the next durable write or flush;
  // a log file not yet opened drops it.
  void format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Writes the names of GL error codes, taking codes from nextError until it returns 0
  // (GL_NO_ERROR): a line break, then each name and a blank. Free of GL so it can be tested
  // without a context.
  void glErrors(unsigned (*nextError)(void* context), void* context);

  // Makes text written by `format` durable.
  virtual void flush() {}

  // Appends text: `durable` for text/number, not for format.
  virtual void write(std::string_view text, bool durable) = 0;
};

// Drops everything.
class NoLog final : public Log {
 public:
  void write(std::string_view, bool) override {}
};

// debuglog.txt in a folder (empty: the working directory). Emptied when first opened (by open
// or by the first durable write), then appended to; when it cannot be created every durable write
// tries again and its text is dropped.
class LogFile final : public Log {
 public:
  explicit LogFile(std::string folder = {});
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Where the next open writes; an open file stays where it is until then.
  void setFolder(std::string folder) { folder_ = std::move(folder); }
  // The file's name as the next open uses it.
  std::string path() const;

  // Creates or empties the file and keeps it open. False when it cannot be created.
  bool open();
  // Closes it; the next durable write opens (and empties) it again.
  void close();
  bool isOpen() const { return file_ != nullptr; }

  void flush() override;
  void write(std::string_view text, bool durable) override;

 private:
  std::string folder_;
  std::FILE* file_ = nullptr;
};

// Text held back, in order, with whether each piece was durable: work split over threads logs
// each part into a capture and replays the parts in a fixed order, so the log reads as when the
// work ran in one thread. Tests read what was logged from one.
class LogCapture final : public Log {
 public:
  void write(std::string_view text, bool durable) override;
  // Writes what the capture holds into `into` as it was written here, and empties it.
  void replayInto(Log& into);
  // All text held, as one string.
  std::string contents() const;
  void clear() { pieces_.clear(); }

 private:
  struct Piece {
    std::string text;
    bool durable;
  };
  std::vector<Piece> pieces_;
};

}  // namespace dravik
