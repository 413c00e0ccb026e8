/*
 * Keeps the evaluation folder's writes owner-only and away from id_logs. refusedFolder screens the
 * target path. makeOwnerFolder and makeNextPerson create 0700 folders with mkdir, and
 * writeOwnerFile creates or appends 0600 files without following a final link, syncing them before
 * close. The functions share no state, and each reports failure by filling the caller's error
 * string.
 */
#include "tools/zqfacecapture/capture_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zq::facecapture {
namespace fs = std::filesystem;

std::string refusedFolder(const std::string& folder) {
  std::error_code ec;
  // The error code keeps absolute and weakly_canonical from throwing. weakly_canonical resolves
  // "..", and any links that exist, before the components are compared.
  const fs::path full = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  // Each component is compared whole, so a/id_logs/b and a/id_logs are refused but a/id_logs2 is
  // not.
  for (const auto& part : full)
    if (part == "id_logs")
      return folder + " is in the program's verification records (id_logs): evaluation pictures are kept apart";
  return {};
}

bool plainName(const std::string& name) {
  // A leading '.' rules out ".", ".." and hidden names, so the name stays one plain component
  // below the folder.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

bool makeOwnerFolder(const std::string& path, std::string& error) {
  fs::path sofar;
  // Walks from the root down, calling mkdir on each prefix. EEXIST is accepted, so folders already
  // there keep their own mode, and only folders made here get 0700 (less any umask bits).
  for (const auto& part : fs::absolute(path)) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
      error = sofar.string() + ": cannot be made (" + std::strerror(errno) + ")";
      return false;
    }
  }
  struct stat st{};
  // lstat on the final path refuses a link standing in for the folder, or a file of that name,
  // which mkdir reports only as EEXIST.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + ": not a folder";
    return false;
  }
  return true;
}

std::string makeNextPerson(const std::string& folder, std::string& error) {
  // mkdir itself is the test of a free number. Two runs racing for one number cannot both get it:
  // the loser sees EEXIST and tries the next.
  for (int n = 1; n <= 9999; ++n) {
    char name[16];
    // "person-9999" is 11 characters plus the terminator, within the 16-byte buffer.
    std::snprintf(name, sizeof name, "person-%04d", n);
    const std::string path = (fs::path(folder) / name).string();
    if (::mkdir(path.c_str(), 0700) == 0) return path;  // made by us: no one else's folder
    if (errno != EEXIST) {
      error = path + ": cannot be made (" + std::strerror(errno) + ")";
      return {};
    }
  }
  error = folder + ": no free person number";
  return {};
}

bool writeOwnerFile(const std::string& path, const std::string& bytes, bool append, std::string& error) {
  // Without append, O_EXCL makes an existing name fail with EEXIST, even a dangling link. With
  // append, O_NOFOLLOW refuses a final link. The 0600 mode applies only when the file is created.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried. A zero or any other failure stops here, leaving
    // the bytes written so far in the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path + ": cannot be written (" + std::strerror(errno) + ")";
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // fsync means a reported success has reached storage, and an error from close is reported too.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace zq::facecapture
