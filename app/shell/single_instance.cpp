#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zq::app {

namespace {

// A folder (not a link) of this user that nobody else may write into.
bool isPrivateFolder(const std::string& dir) {
  struct stat st {};
  return !dir.empty() && dir[0] == '/' && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace

std::string SingleInstanceGuard::privateLockDir(const char* runtimeDir, const char* cacheHome, const char* home) {
  if (runtimeDir != nullptr && isPrivateFolder(runtimeDir)) return runtimeDir;
  std::string cache;
  if (cacheHome != nullptr && cacheHome[0] == '/')
    cache = cacheHome;
  else if (home != nullptr && home[0] == '/')
    cache = std::string(home) + "/.cache";
  if (cache.empty()) return {};
  ::mkdir(cache.c_str(), 0700);
  if (!isPrivateFolder(cache)) return {};
  const std::string dir = cache + "/velmora";
  ::mkdir(dir.c_str(), 0700);  // an existing folder is checked like a new one
  return isPrivateFolder(dir) ? dir : std::string();
}

std::string SingleInstanceGuard::defaultRuntimeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = ::getpwuid(::geteuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  return privateLockDir(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), home);
}

SingleInstanceGuard::SingleInstanceGuard(const std::string& runtimeDir) {
  const std::string dir = runtimeDir.empty() ? defaultRuntimeDir() : runtimeDir;
  if (dir.empty()) {
    // Skipping the lock silently would let a folder another user made
    // decide whether two counters run at once.
    result_ = Result::NoPrivateFolder;
    return;
  }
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
