#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zq::app {

std::string SingleInstanceGuard::defaultRuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (xdg != nullptr && xdg[0] == '/' && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return xdg;
  std::string dir = "/tmp/runtime-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);  // an existing folder is checked below
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return dir;
  return {};
}

SingleInstanceGuard::SingleInstanceGuard(const std::string& runtimeDir) {
  const std::string dir = runtimeDir.empty() ? defaultRuntimeDir() : runtimeDir;
  if (dir.empty()) return;  // nowhere safe to put the lock: run unguarded
  path_ = dir + "/" + kLockName;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    result_ = Result::First;
    return;
  }
  result_ = errno == EWOULDBLOCK ? Result::AlreadyRunning : Result::Unguarded;
  ::close(fd_);
  fd_ = -1;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zq::app
