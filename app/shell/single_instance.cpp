#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zq::app {

namespace {

// A folder (not a link) of this user that nobody else may write into.
bool isPrivateFolder(const std::string& dir) {
  struct stat st {};
  return !dir.empty() && dir[0] == '/' && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "ok\n";
// How long the running program waits for a request once someone connected:
// a client that connects and says nothing must not hold the window up.
constexpr int kServeTimeoutMs = 300;

bool socketAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits until `fd` is ready for `events` or the time is up.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int n;
  do n = ::poll(&p, 1, timeoutMs);
  while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & events) != 0;
}

// Reads up to `size` bytes until a newline, within the time-out.
std::string readLine(int fd, size_t size, int timeoutMs) {
  std::string got;
  char c = 0;
  while (got.size() < size && waitFor(fd, POLLIN, timeoutMs)) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    got.push_back(c);
    if (c == '\n') break;
  }
  return got;
}

bool writeAll(int fd, const char* text) {
  const size_t len = std::strlen(text);
  return ::send(fd, text, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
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
  dir_ = dir;
  path_ = dir + "/" + kLockName;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    result_ = Result::First;
    listenForRequests();
    return;
  }
  result_ = errno == EWOULDBLOCK ? Result::AlreadyRunning : Result::Unguarded;
  ::close(fd_);
  fd_ = -1;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());  // still ours: the lock is held until below
  }
  if (fd_ >= 0) ::close(fd_);
}

void SingleInstanceGuard::listenForRequests() {
  // Holding the lock, in a folder only this user can write: a socket file
  // left by a crashed instance is ours to replace.
  const std::string path = dir_ + "/" + kSocketName;
  sockaddr_un addr{};
  if (!socketAddress(path, addr)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return;
  }
  ::chmod(path.c_str(), 0600);
  listenFd_ = fd;
  socketPath_ = path;
}

bool SingleInstanceGuard::takeRequest() {
  if (listenFd_ < 0) return false;
  const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  // Only this user's own programs may raise the window.
  ucred peer{};
  socklen_t len = sizeof peer;
  bool shown = false;
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid() &&
      readLine(c, sizeof kShowRequest, kServeTimeoutMs) == kShowRequest) {
    shown = true;
    writeAll(c, kShownAnswer);
  }
  ::close(c);
  return shown;
}

bool SingleInstanceGuard::askToShow(const std::string& runtimeDir, int timeoutMs) {
  sockaddr_un addr{};
  if (runtimeDir.empty() || !socketAddress(runtimeDir + "/" + kSocketName, addr)) return false;
  // Non-blocking: a running program that stopped accepting must not hang
  // this start on a full backlog.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                        writeAll(fd, kShowRequest) &&
                        readLine(fd, sizeof kShownAnswer, timeoutMs) == kShownAnswer;
  ::close(fd);
  return answered;
}

}  // namespace zq::app
