// Files the programs write or read in folders other people may also write to: nothing here
// follows a symbolic link below the folder it starts from, and nothing opens a FIFO or a device
// (a FIFO planted at a file name would block the caller forever).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zq::fs {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// Modes of personal data: records, photos, reports, card photo files.
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateDirMode = 0700;

// Opens a folder the caller trusts by its whole path (links in it are followed: an installed
// program folder may well be reached through one). With `create`, missing folders of the path
// are made with `mode`.
UniqueFd openTrustedDir(const std::string& path, bool create, mode_t mode, std::error_code& ec);

// Opens (with `create`: makes) the folder `relative` below `base`, one component at a time,
// refusing a symbolic link at every level. `relative` may be empty ("." is `base` itself) but
// never absolute and never contains "..".
UniqueFd openDirBelow(int base, std::string_view relative, bool create, mode_t mode,
                      std::error_code& ec);

// Opens an existing regular file for reading. A link at the name is refused when `noFollow`;
// a FIFO, device or folder is refused always (ENXIO-free: checked before any blocking read).
UniqueFd openRegularForRead(int dir, const std::string& name, bool noFollow, std::error_code& ec);
// The same for a whole path (links in it are followed unless `noFollow` for the last part).
UniqueFd openRegularForRead(const std::string& path, bool noFollow, std::error_code& ec);

// Opens `name` in `dir` for appending, creating it with `mode`; never through a link, FIFO or
// device.
UniqueFd openForAppend(int dir, const std::string& name, mode_t mode, std::error_code& ec);

// Opens `name` in `dir` for writing at chosen offsets (neither appending nor truncating),
// creating it with `mode`; never through a link, FIFO or device.
UniqueFd openForWrite(int dir, const std::string& name, mode_t mode, std::error_code& ec);

// Replaces `name` in `dir` with `bytes` as a whole: written to a temporary file beside it,
// flushed to the disk, then renamed over the name, so a failure leaves the old file intact and
// a reader never sees a half-written one. A link at the name is replaced, never followed.
bool replaceFile(int dir, const std::string& name, std::span<const std::byte> bytes, mode_t mode,
                 std::error_code& ec);
bool replaceFile(int dir, const std::string& name, std::string_view bytes, mode_t mode,
                 std::error_code& ec);

// A temporary file beside the final name, for writers that produce their file piece by piece
// (an encoder, a PDF library). `commit()` flushes it and renames it over the name; destruction
// without `commit()` removes it.
class AtomicFile {
 public:
  AtomicFile(int dir, std::string name, mode_t mode, std::error_code& ec);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  int fd() const { return fd_.get(); }
  // The temporary file's path through /proc, for libraries that insist on opening by name.
  std::string procPath() const;
  bool commit(std::error_code& ec);

 private:
  int dir_;
  std::string name_;
  std::string tempName_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Reads at most `limit` bytes of an open regular file from its start; a larger file is an
// error (EFBIG) rather than an allocation of whatever size the file claims.
bool readAll(int fd, std::size_t limit, std::vector<std::byte>& out, std::error_code& ec);

// openRegularForRead (links followed) and readAll in one: a picture or settings file read
// without blocking on a FIFO at its name and without reading more than `limit` bytes.
bool readRegularFile(const std::string& path, std::size_t limit, std::vector<std::byte>& out,
                     std::error_code& ec);

// Writes every byte, retrying short writes and EINTR.
bool writeAll(int fd, std::span<const std::byte> bytes, std::error_code& ec);

// Splits "a/b/c.txt" into the folder part "a/b" and the name "c.txt" ("" and the name when
// there is no folder part).
std::pair<std::string, std::string> splitPath(const std::string& path);

}  // namespace zq::fs
