// A private Xvfb server for one test suite; tests skip when Xvfb is missing.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace zq::test {

// Runs Xvfb as a child process on a free display and points DISPLAY at it until stop() or
// destruction.
class XvfbServer {
 public:
  bool start() {
    // Returns false at once if the Xvfb binary is not executable at this path, which lets tests
    // skip.
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Spreads numbers over 300..899 by pid and attempt: pid 1000 gives 7000 % 600 = 400, so
      // display 700, then 713 on the next attempt.
      const int number = 300 + (getpid() * 7 + attempt * 13) % 600;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      // A socket or lock file means a server may already own that number.
      if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
      const std::string display = ":" + std::to_string(number);
      pid_ = fork();
      if (pid_ == 0) {
        execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten",
              "tcp", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit leaves the parent's state and handlers untouched in
        // the child.
        _exit(127);
      }
      // Polls up to 100 times at 50 ms for the server socket; if the child has already exited, the
      // next number is tried.
      for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists(socket)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          // Remembers the caller's DISPLAY so stop() can put it back.
          previous_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
          setenv("DISPLAY", display.c_str(), 1);
          return true;
        }
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Kills and reaps a server that never made its socket before the next attempt.
      stop();
    }
    return false;
  }
  void stop() {
    // Does nothing when no server runs, so calling it twice or from the destructor after a failed
    // start is harmless.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      // DISPLAY is unset again when it had no value before start().
      if (previous_.empty())
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", previous_.c_str(), 1);
    }
  }
  ~XvfbServer() { stop(); }

 private:
  pid_t pid_ = -1;
  std::string previous_;
};

}  // namespace zq::test
