/*
 * Opens folders of the record store and lists or removes their contents through descriptors.
 * openStoreFolder goes from the program folder to id_logs and then to the requested folder with
 * openDirBelow, narrowing folders of this user to owner-only when it may create. folderEntries and
 * removeTreeAt work on an already open descriptor. removeTreeAt recurses through folderEntries to
 * empty a folder before it removes the folder itself.
 */
#include "app/records/record_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zq::records {
namespace {

// Narrows a folder of this user to owner-only; someone else's folder is left.
void keepPrivate(int dir) {
  struct stat st {};
  if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::fchmod(dir, fs::kPrivateDirMode);
}

}  // namespace

zq::fs::UniqueFd openStoreFolder(const std::filesystem::path& appFolder, std::string_view relative, bool create,
                             std::error_code& ec) {
  fs::UniqueFd app = fs::openTrustedDir(appFolder.string(), false, 0, ec);
  if (!app) return {};
  fs::UniqueFd root = fs::openDirBelow(app.get(), "id_logs", create, fs::kPrivateDirMode, ec);
  if (!root) return {};
  if (create) keepPrivate(root.get());
  if (relative.empty()) return root;
  fs::UniqueFd folder = fs::openDirBelow(root.get(), relative, create, fs::kPrivateDirMode, ec);
  if (folder && create) keepPrivate(folder.get());
  return folder;
}

std::vector<std::string> folderEntries(int dir) {
  std::vector<std::string> names;
  // closedir also closes the descriptor that fdopendir took, so a duplicate keeps the caller's one
  // open; the duplicate shares the read position, hence the rewinddir.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

void removeTreeAt(int dir, const std::string& name) {
  // O_NOFOLLOW makes a link fail to open as a folder, so the link is unlinked rather than
  // descended into.
  const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) {
    // A file, a link (to a folder or not), a FIFO: the entry itself goes.
    ::unlinkat(dir, name.c_str(), 0);
    return;
  }
  const fs::UniqueFd owned(child);
  for (const std::string& entry : folderEntries(child)) removeTreeAt(child, entry);
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

}  // namespace zq::records
