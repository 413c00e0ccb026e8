/*
 * Finds the executable's folder once, from the /proc/self/exe link, and keeps it for the program's
 * life.
 */
#include "app/shell/exe_folder.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace zq::app {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

const std::string& exeFolder() {
  static const std::string folder = [] {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so one byte is kept spare for it. "/opt/app/bin/run" gives
    // "/opt/app/bin".
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
      buffer[n] = '\0';
      return folderOf(buffer);
    }
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
  }();
  return folder;
}

}  // namespace zq::app
