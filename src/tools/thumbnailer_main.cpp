// dravik-thumbnailer: the picture a file manager shows for a model file.
//
//   dravik-thumbnailer [-s SIZE] [--uri URI] [--timeout SECONDS] INPUT OUTPUT.png
//
// Renders INPUT off-screen (no display, no question, no chooser) into a SIZE x SIZE PNG with a
// transparent background, as the freedesktop thumbnail rules want it: with --uri the picture
// carries Thumb::URI and Thumb::MTime. The picture is written to a temporary file beside OUTPUT
// and renamed once complete, so OUTPUT is either the whole picture or left as it was. A watchdog
// ends the run after --timeout seconds of wall-clock time, removing the temporary file first.
//
// Exit status: 0 with a picture, 1 when there is none (a file that cannot be read, a damaged
// one, a model with nothing to see, the time limit), 2 on a usage error.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/image_file.h"
#include "tools/thumbnail.h"

#ifndef DRAVIK_VERSION
#define DRAVIK_VERSION "unknown"
#endif

namespace {

// The temporary file the watchdog removes; empty while there is none.
char pendingFile[PATH_MAX + 16] = {0};

void removePendingAndExit(int signal) {
  if (pendingFile[0]) unlink(pendingFile);
  static const char kTimeout[] = "dravik-thumbnailer: time limit reached, no picture\n";
  static const char kStopped[] = "dravik-thumbnailer: stopped, no picture\n";
  if (signal == SIGALRM)
    (void)!write(STDERR_FILENO, kTimeout, sizeof kTimeout - 1);
  else
    (void)!write(STDERR_FILENO, kStopped, sizeof kStopped - 1);
  _exit(1);
}

void setStopSignals(bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGALRM, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// The watchdog: SIGALRM after `seconds` of wall-clock time, whatever thread is busy then. The
// stop signals end the run the same way.
void startWatchdog(double seconds) {
  struct sigaction action {};
  action.sa_handler = removePendingAndExit;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGALRM, SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
  itimerval timer{};
  const double whole = std::floor(seconds);
  timer.it_value.tv_sec = static_cast<time_t>(whole);
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void stopWatchdog() {
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

// Present in sanitizer builds only.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

#if defined(__SANITIZE_ADDRESS__)
// The leak check below runs while the GL libraries' threads are alive, and LeakSanitizer's walk
// through their dynamically loaded thread-local blocks can read garbage and kill the check itself
// (seen on busy machines: "Tracer caught signal 11"). Thread-local storage is therefore not taken
// as a root here; that can only report more, never hide a leak, and what the dynamic loader keeps
// only there is listed by library in the suppressions.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
#endif

// Ends the run once the picture is written or refused. Nothing is left to tear down that the
// system would not take back: the GL libraries' exit handlers (threads, drivers) are skipped,
// which spares a file manager their time, and in a sanitizer build the leak check runs first,
// while those libraries are still as the run left them (it can trip over their teardown).
[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (__lsan_do_leak_check) __lsan_do_leak_check();
  _exit(status);
}

// A URI is plain ASCII without control characters: anything else is no URI a file manager sends.
bool plainUri(const std::string& uri) {
  for (unsigned char c : uri)
    if (c < 0x20 || c > 0x7e) return false;
  return !uri.empty();
}

}  // namespace

static int run(int argc, char** argv) {
  CLI::App app{"Makes the thumbnail of a model file (.md5mesh, .md5anim beside its mesh, .obj, "
               ".ase, .lwo, .gltf, .glb) as a file manager asks for it: the model framed in a "
               "three-quarter view on a transparent background, SIZE x SIZE pixels, written as a "
               "PNG file. Needs no display and asks nothing.",
               "dravik-thumbnailer"};
  app.set_version_flag("--version", "dravik-thumbnailer " DRAVIK_VERSION);
  int size = 256;
  std::string uri;
  double timeout = 5.0;
  std::string input, output;
  app.add_option("-s,--size", size, "Width and height of the picture in pixels (default: 256)")
      ->check(CLI::Range(16, 4096));
  app.add_option("--uri", uri,
                 "URI of the file, written with its modification time into the picture's "
                 "Thumb::URI and Thumb::MTime");
  app.add_option("--timeout", timeout,
                 "Wall-clock limit in seconds; past it the run ends without a picture "
                 "(default: 5)")
      ->check(CLI::Range(0.001, 3600.0));
  app.add_option("INPUT", input, "Model file")->required();
  app.add_option("OUTPUT", output, "PNG file to write")->required();
  app.footer("Exit status: 0 when the picture was written; 1 when there is none (the file cannot "
             "be read or is damaged, nothing of it can be seen, or the time ran out), and OUTPUT "
             "is then left as it was; 2 on a usage error.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (!uri.empty() && !plainUri(uri)) {
    std::fprintf(stderr, "dravik-thumbnailer: --uri wants a URI in plain ASCII\n");
    return 2;
  }
  startWatchdog(timeout);

  struct stat source {};
  if (stat(input.c_str(), &source) != 0) {
    std::fprintf(stderr, "dravik-thumbnailer: cannot read %s: %s\n", input.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // The temporary file sits beside OUTPUT so the final rename stays on one file system.
  const std::string pattern = output + ".XXXXXX";
  if (pattern.size() >= sizeof pendingFile) {
    std::fprintf(stderr, "dravik-thumbnailer: the output name is too long\n");
    return 2;
  }
  const dravik::ThumbnailImage image = dravik::renderThumbnail(input, size);
  if (!image.ok()) {
    std::fprintf(stderr, "dravik-thumbnailer: %s\n", image.error.c_str());
    return 1;
  }

  char name[sizeof pendingFile];
  std::memcpy(name, pattern.c_str(), pattern.size() + 1);
  setStopSignals(true);
  const int fd = mkstemp(name);
  if (fd >= 0) std::memcpy(pendingFile, name, sizeof name);
  setStopSignals(false);
  if (fd < 0) {
    std::fprintf(stderr, "dravik-thumbnailer: cannot write beside %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // mkstemp makes the file private; give it what any new file of this user would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  std::vector<dravik::PngText> texts;
  if (!uri.empty()) {
    texts.push_back({"Thumb::URI", uri});
    texts.push_back({"Thumb::MTime", std::to_string(static_cast<long long>(source.st_mtime))});
  }
  texts.push_back({"Software", "dravik-thumbnailer " DRAVIK_VERSION});
  bool written =
      file && dravik::writePng(file, image.size, image.size, 4, image.rgba.data(), texts);
  if (file) written = std::fclose(file) == 0 && written;

  // From here on the watchdog must not cut in between the rename and its bookkeeping.
  setStopSignals(true);
  stopWatchdog();
  if (written && std::rename(name, output.c_str()) != 0) written = false;
  const int renameError = errno;
  if (!written) unlink(name);
  pendingFile[0] = 0;
  setStopSignals(false);
  if (!written) {
    std::fprintf(stderr, "dravik-thumbnailer: cannot write %s: %s\n", output.c_str(),
                 std::strerror(renameError));
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) { finish(run(argc, argv)); }
