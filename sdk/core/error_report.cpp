/*
 * Implements the diagnostic channel. reportError takes a time from the installed clock or the
 * local clock, appends a GBK line to the file named by logFilePath, and then shows the UTF-8 text
 * through showMessageBox. The hook and the clock are shared globals guarded by one mutex. The
 * enabled flag is atomic and is read without that mutex. The log folder and file are opened
 * relative to a directory descriptor and checked for ownership before anything is written.
 */
#include "sdk/core/error_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/fs/safe_file.h"
#include "platform/text/text_codec.h"
#include "sdk/core/message_box.h"

namespace zq::sdk {
namespace {

std::atomic<bool> g_enabled{false};
std::mutex g_hookMutex;
MessageBoxHook g_hook;
LocalClock g_clock;

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

std::string privateLogFolder() {
  // A relative value counts as unset, so it falls through to the next choice.
  auto absolute = [](const char* v) { return v && v[0] == '/' ? std::string(v) : std::string(); };
  std::string base = absolute(std::getenv("XDG_RUNTIME_DIR"));
  if (base.empty()) base = absolute(std::getenv("XDG_CACHE_HOME"));
  if (base.empty()) {
    std::string home = absolute(std::getenv("HOME"));
    if (home.empty()) {
      // A failed or empty password lookup leaves home empty, and then the whole folder is empty.
      struct passwd pw {};
      struct passwd* found = nullptr;
      char buffer[4096];
      if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
        home = absolute(found->pw_dir);
    }
    if (!home.empty()) base = home + "/.cache";
  }
  return base.empty() ? std::string() : base + "/" + kPrivateLogFolderName;
}

std::string logFilePath() {
  const char* env = std::getenv("ZQSCAN_LOG_FILE");
  // An empty variable counts as unset, just like a missing one.
  if (env && *env) return env;
  const std::string folder = privateLogFolder();
  return folder.empty() ? std::string() : folder + "/zq.log";
}

namespace {

/// The default folder: made 0700 when missing; refused when it belongs to
/// another user, and made private again when it is ours but open to others.
fs::UniqueFd openPrivateFolder(const std::string& folder) {
  std::error_code ec;
  fs::UniqueFd dir = fs::openTrustedDir(folder, true, fs::kPrivateDirMode, ec);
  struct stat st {};
  // Even a folder that opened is refused when another user owns it.
  if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) return {};
  // Any group or other bit triggers a chmod back to 0700; for example, 0755 becomes 0700. A failed
  // chmod refuses the folder.
  if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), fs::kPrivateDirMode) != 0) return {};
  return dir;
}

}  // namespace

std::string formatLogLine(const std::tm& t, std::string_view gbkText) {
  char stamp[64];
  // Adding 1900 and 1 converts struct tm's year and month offsets. The day uses %0d, so day 5
  // prints as 5.
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%0d %02d:%02d:%02d]   ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line(stamp);
  line.append(gbkText);
  line.append("\r\r\n");
  return line;
}

bool appendToLog(const std::string& path, std::string_view line) {
  if (path.empty()) return false;
  const auto parts = fs::splitPath(path);
  const std::string& name = parts.second;
  if (name.empty()) return false;
  // When splitPath gives no folder part, an absolute path means / and a relative one means the
  // current folder.
  const std::string folder = !parts.first.empty() ? parts.first : std::string(path.front() == '/' ? "/" : ".");
  fs::UniqueFd dir;
  std::error_code ec;
  // Only the default folder gets openPrivateFolder's ownership and mode repair; any other folder
  // is opened as it is.
  if (folder == privateLogFolder())
    dir = openPrivateFolder(folder);
  else
    dir = fs::openTrustedDir(folder, false, fs::kPrivateDirMode, ec);
  if (!dir) return false;
  // Never through a link, never into a FIFO or device (which would hold the
  // caller), and never into a file of another user (who could read it).
  fs::UniqueFd fd = fs::openForAppend(dir.get(), name, fs::kPrivateFileMode, ec);
  struct stat st {};
  // Ownership is checked on the descriptor that was opened, so the file checked is the file
  // written.
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  return fs::writeAll(fd.get(), std::as_bytes(std::span(line.data(), line.size())), ec);
}

void setErrorBoxEnabled(bool on) { g_enabled = on; }
bool errorBoxEnabled() { return g_enabled; }

void setMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

void setLocalClock(LocalClock clock) {
  std::lock_guard lock(g_hookMutex);
  g_clock = std::move(clock);
}

void showMessageBox(const std::string& utf8Text, const std::string& utf8Caption) {
  // The hook is copied under the lock and called after the lock is released. A modal hook waiting
  // for the user therefore never blocks the setters or the clock read on other threads.
  MessageBoxHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook)
    hook(utf8Text, utf8Caption);
  else
    defaultMessageBox(utf8Text, utf8Caption);
}

void reportError(std::string_view utf8Text) {
  // When reports are off, nothing happens: no clock, no file, no box.
  if (!g_enabled) return;
  std::tm now;
  {
    std::lock_guard lock(g_hookMutex);
    // The clock is called under the lock, so setLocalClock cannot replace it during the call.
    now = g_clock ? g_clock() : localNow();
  }
  // A failed log write is ignored and the box is still shown. The log gets GBK, while the box gets
  // the original UTF-8.
  appendToLog(logFilePath(), formatLogLine(now, text::utf8ToGbk(utf8Text)));
  showMessageBox(std::string(utf8Text), "");
}

}  // namespace zq::sdk
