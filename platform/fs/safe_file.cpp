/*
 * Opens folders and files by descriptor, so that a path below a starting folder is resolved one
 * component at a time with O_NOFOLLOW. Every file that is opened is checked to be a regular file
 * before anything reads or writes it. UniqueFd carries each descriptor, closing it on reassignment
 * and destruction; openDirBelow returns a folder descriptor that the open and replace functions
 * take as their dir argument. Replacement goes through AtomicFile: a temporary file with a unique
 * name is created with O_EXCL, written, flushed with fdatasync and renamed over the target, and it
 * is unlinked if never committed. readAll bounds its allocation by a limit.
 */
#include "platform/fs/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

namespace zq::fs {
namespace {

// Wraps the current errno, so it must be called before anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Components of a relative folder path; false when one of them would leave the base.
bool splitComponents(std::string_view relative, std::vector<std::string>& parts) {
  // A leading slash is refused; "a//b/./c" yields a, b and c, and any ".." component fails the
  // whole split.
  if (!relative.empty() && relative.front() == '/') return false;
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    std::string_view part = relative.substr(0, slash);
    // Because substr with npos as the length takes the rest, the last component needs no special
    // case.
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    parts.emplace_back(part);
  }
  return true;
}

// A regular file only: a FIFO, device or folder at a data file's name is hostile or broken.
bool checkRegular(int fd, std::error_code& ec) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = lastError();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    // Every non-regular type is reported as EINVAL.
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  return true;
}

// Opened with O_NONBLOCK so a FIFO cannot block the open; a regular file then reads normally.
UniqueFd finishRegularOpen(int fd, std::error_code& ec) {
  // Takes the raw result of open or openat; a negative value turns errno into ec, so nothing may
  // change errno between the open and this call.
  if (fd < 0) {
    ec = lastError();
    return {};
  }
  // The descriptor is owned before the check, so it is closed when the check fails.
  UniqueFd owned(fd);
  if (!checkRegular(fd, ec)) return {};
  int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is cleared so that later reads and writes block normally; if F_GETFL fails, the
  // flag stays set.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return owned;
}

std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  // The process id, a shared counter and a per-thread random number make clashes between processes
  // and threads unlikely; "a.txt" becomes ".a.txt.tmp" followed by pid-count-random. AtomicFile
  // retries on a clash.
  thread_local std::minstd_rand random(std::random_device{}());
  return "." + name + ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random());
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without the self-check, the descriptor would be closed and then kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Hands the descriptor to the caller and leaves this object empty, so its destructor closes
// nothing.
int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

UniqueFd openTrustedDir(const std::string& path, bool create, mode_t mode, std::error_code& ec) {
  ec.clear();
  if (path.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The result is returned as is unless the folder is missing and may be made; any other failure,
  // such as a file in the way, keeps its errno.
  if (fd >= 0 || !create || errno != ENOENT) {
    if (fd < 0) ec = lastError();
    return UniqueFd(fd);
  }
  // Make the missing tail of the path, one folder at a time.
  auto [parent, name] = splitPath(path);
  // A bare name like "logs" has its parent in the current folder.
  if (parent.empty()) parent = path.front() == '/' ? "/" : ".";
  // The recursion climbs until an existing ancestor opens, and each level makes its child on the
  // way back: for "/a/b/c" with only /a existing, it makes b and then c.
  UniqueFd parentFd = openTrustedDir(parent, true, mode, ec);
  if (!parentFd) return {};
  return openDirBelow(parentFd.get(), name, true, mode, ec);
}

UniqueFd openDirBelow(int base, std::string_view relative, bool create, mode_t mode,
                      std::error_code& ec) {
  ec.clear();
  std::vector<std::string> parts;
  if (!splitComponents(relative, parts)) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  // Works on a duplicate, so the caller's base stays open and stays the caller's; an empty
  // relative path returns this duplicate of base.
  UniqueFd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!current) {
    ec = lastError();
    return {};
  }
  for (const std::string& part : parts) {
    // EEXIST is accepted because the folder may already exist or be made concurrently; the openat
    // below then decides whether it is a real folder.
    if (create && ::mkdirat(current.get(), part.c_str(), mode) != 0 && errno != EEXIST) {
      ec = lastError();
      return {};
    }
    // O_NOFOLLOW with O_DIRECTORY makes a symbolic link or a non-folder at this name fail, instead
    // of being entered.
    int next = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      ec = lastError();
      return {};
    }
    // Move-assigning closes the previous level's descriptor.
    current = UniqueFd(next);
  }
  return current;
}

UniqueFd openRegularForRead(int dir, const std::string& name, bool noFollow, std::error_code& ec) {
  ec.clear();
  // O_NONBLOCK lets the open of a FIFO return at once, so that finishRegularOpen can refuse it.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  return finishRegularOpen(::openat(dir, name.c_str(), flags), ec);
}

UniqueFd openRegularForRead(const std::string& path, bool noFollow, std::error_code& ec) {
  return openRegularForRead(AT_FDCWD, path, noFollow, ec);
}

UniqueFd openForAppend(int dir, const std::string& name, mode_t mode, std::error_code& ec) {
  ec.clear();
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  return finishRegularOpen(::openat(dir, name.c_str(), flags, mode), ec);
}

UniqueFd openForWrite(int dir, const std::string& name, mode_t mode, std::error_code& ec) {
  ec.clear();
  // Without O_TRUNC, the existing contents stay, including bytes beyond what the caller rewrites.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  return finishRegularOpen(::openat(dir, name.c_str(), flags, mode), ec);
}

bool writeAll(int fd, std::span<const std::byte> bytes, std::error_code& ec) {
  while (!bytes.empty()) {
    // A short write advances the span by the bytes taken, and the loop goes on.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = lastError();
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool readAll(int fd, std::size_t limit, std::vector<std::byte>& out, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = lastError();
    return false;
  }
  // The fstat size caps the allocation: a file over the limit fails with EFBIG before any memory
  // is reserved.
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) {
    ec = std::make_error_code(std::errc::file_too_large);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    // pread at an explicit offset reads from the start whatever the descriptor's current position.
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = lastError();
      return false;
    }
    if (n == 0) break;  // shrank while reading: keep what is there
    got += static_cast<std::size_t>(n);
  }
  // Trims to the bytes actually read when the file shrank; anything the file grows by after fstat
  // is not read.
  out.resize(got);
  return true;
}

bool readRegularFile(const std::string& path, std::size_t limit, std::vector<std::byte>& out,
                     std::error_code& ec) {
  UniqueFd fd = openRegularForRead(path, false, ec);
  return fd && readAll(fd.get(), limit, out, ec);
}

AtomicFile::AtomicFile(int dir, std::string name, mode_t mode, std::error_code& ec)
    : dir_(dir), name_(std::move(name)) {
  ec.clear();
  // Up to 8 names are tried; only EEXIST leads to another attempt, and any other error ends
  // construction with ec set.
  for (int attempt = 0; attempt < 8 && !fd_; ++attempt) {
    tempName_ = temporaryName(name_);
    int fd = ::openat(dir_, tempName_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      // The umask must not widen or narrow personal data's mode.
      ::fchmod(fd, mode);
    } else if (errno != EEXIST) {
      ec = lastError();
      return;
    }
  }
  // Eight clashes in a row end with EEXIST and no descriptor.
  if (!fd_) ec = std::make_error_code(std::errc::file_exists);
}

AtomicFile::~AtomicFile() {
  // Only a temporary file that was created and not committed is removed; after the rename its name
  // no longer exists.
  if (fd_ && !committed_) ::unlinkat(dir_, tempName_.c_str(), 0);
}

// The path is valid only while this object holds the descriptor.
std::string AtomicFile::procPath() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

bool AtomicFile::commit(std::error_code& ec) {
  ec.clear();
  if (!fd_) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  // The data reaches the disk before the rename, so after a crash the name holds either the old
  // file or the complete new one.
  if (::fdatasync(fd_.get()) != 0 || ::renameat(dir_, tempName_.c_str(), dir_, name_.c_str()) != 0) {
    ec = lastError();
    return false;
  }
  // Set before the folder's fsync, whose result is not checked, so the destructor never unlinks
  // once the rename has succeeded.
  committed_ = true;
  ::fsync(dir_);  // the rename itself reaches the disk
  return true;
}

bool replaceFile(int dir, const std::string& name, std::span<const std::byte> bytes, mode_t mode,
                 std::error_code& ec) {
  // A failed construction is reported through ec; if writing or commit fails, the destructor
  // removes the temporary file.
  AtomicFile file(dir, name, mode, ec);
  if (ec) return false;
  return writeAll(file.fd(), bytes, ec) && file.commit(ec);
}

bool replaceFile(int dir, const std::string& name, std::string_view bytes, mode_t mode,
                 std::error_code& ec) {
  return replaceFile(dir, name, std::as_bytes(std::span(bytes.data(), bytes.size())), mode, ec);
}

// "/etc" gives "/" and "etc", "a/b/c.txt" gives "a/b" and "c.txt", and "dir/" gives "dir" and an
// empty name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace zq::fs
