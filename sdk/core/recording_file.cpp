/*
 * Moves a recording file from one path to another through handles on both folders. The source must
 * be a regular file, checked without following a link. It is renamed when both sit on one file
 * system, or copied in 1 MiB pieces into an atomic file when the rename crosses devices or a copy
 * is asked for. Percentages go to the caller's callback; copying never reports more than 99, and
 * moveRecording reports 100 once the file is in place. Two paths that resolve to the same file
 * skip everything.
 */
#include "sdk/core/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/fs/safe_file.h"

namespace zq::sdk {
namespace {

// An empty folder part, as from a bare file name, means the current directory.
std::string folderOf(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// Makes both paths absolute and resolves what exists of them; an error on either side counts as
// different files, so the move then goes ahead as usual.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec1), ec1);
  auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec2), ec2);
  return !ec1 && !ec2 && ca == cb;
}

// The size read at the start is the percentage base. The source name is unlinked only after the
// commit succeeds; its result is ignored, so a failed unlink leaves both files.
bool copyInPieces(int fromDir, const std::string& fromName, int toDir, const std::string& toName,
                  const std::function<void(int)>& progress, std::error_code& ec) {
  fs::UniqueFd in = fs::openRegularForRead(fromDir, fromName, true, ec);
  if (!in) return false;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  fs::AtomicFile out(toDir, toName, fs::kPrivateFileMode, ec);
  if (ec) return false;
  const off_t total = st.st_size;
  off_t done = 0;
  int lastPercent = -1;
  std::vector<std::byte> piece(1 << 20);
  for (;;) {
    ssize_t n = ::read(in.get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec.assign(errno, std::generic_category());
      return false;
    }
    if (n == 0) break;
    if (!fs::writeAll(out.fd(), std::span(piece.data(), static_cast<size_t>(n)), ec)) return false;
    done += n;
    // 100 only once the file is in place.
    const int percent = total > 0 ? static_cast<int>(std::min<off_t>(99, done * 100 / total)) : 99;
    // The same percentage is reported only once.
    if (percent != lastPercent && progress) progress(percent);
    lastPercent = percent;
  }
  if (!out.commit(ec)) return false;
  ::unlinkat(fromDir, fromName.c_str(), 0);
  return true;
}

}  // namespace

bool moveRecording(const std::string& from, const std::string& to,
                   const std::function<void(int)>& progress, std::error_code& ec, MoveMethod method) {
  ec.clear();
  // Recording straight into "temp.avi": the file already is where it belongs.
  if (sameFile(from, to)) {
    if (progress) progress(100);
    return true;
  }
  // Every step after this works relative to the opened folder handles, not the full paths.
  auto [fromFolder, fromName] = fs::splitPath(from);
  auto [toFolder, toName] = fs::splitPath(to);
  if (fromName.empty() || toName.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  fs::UniqueFd fromDir = fs::openTrustedDir(folderOf(fromFolder), false, 0, ec);
  if (!fromDir) return false;
  fs::UniqueFd toDir = fs::openTrustedDir(folderOf(toFolder), false, 0, ec);
  if (!toDir) return false;
  // The temporary file must be our regular file, not a link someone put there.
  struct stat st {};
  if (::fstatat(fromDir.get(), fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::not_supported);
    return false;
  }
  // CopyOnly skips the rename and goes straight to the copy.
  if (method == MoveMethod::RenameOrCopy) {
    if (progress) progress(0);
    // rename replaces a link at the target instead of writing through it.
    if (::renameat(fromDir.get(), fromName.c_str(), toDir.get(), toName.c_str()) == 0) {
      if (progress) progress(100);
      return true;
    }
    // Only a cross-device rename falls back to copying; any other rename failure is final and
    // leaves the source untouched.
    if (errno != EXDEV) {
      ec.assign(errno, std::generic_category());
      return false;
    }
  }
  if (!copyInPieces(fromDir.get(), fromName, toDir.get(), toName, progress, ec)) return false;
  if (progress) progress(100);
  return true;
}

}  // namespace zq::sdk
