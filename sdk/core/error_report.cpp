#include "sdk/core/error_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

std::string logFilePath() {
  const char* env = std::getenv("ZQSCAN_LOG_FILE");
  return env && *env ? env : "/tmp/zq.log";
}

std::string formatLogLine(const std::tm& t, std::string_view gbkText) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%0d %02d:%02d:%02d]   ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line(stamp);
  line.append(gbkText);
  line.append("\r\r\n");
  return line;
}

bool appendToLog(const std::string& path, std::string_view line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == line.size();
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
  if (!g_enabled) return;
  std::tm now;
  {
    std::lock_guard lock(g_hookMutex);
    now = g_clock ? g_clock() : localNow();
  }
  appendToLog(logFilePath(), formatLogLine(now, text::utf8ToGbk(utf8Text)));
  showMessageBox(std::string(utf8Text), "");
}

}  // namespace zq::sdk
