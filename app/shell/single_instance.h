// One Velmora per user session: an exclusive flock on the lock file
// QP_FACER_DEMO in the runtime directory. The kernel drops the lock when the
// process ends in any way, so a crashed instance never blocks the next start.
#pragma once

#include <string>

namespace zq::app {

class SingleInstanceGuard {
 public:
  enum class Result {
    First,           // the lock is ours for the life of this object
    AlreadyRunning,  // another process holds it: end silently
    Unguarded,       // the lock file could not be used: carry on as first
    NoPrivateFolder, // no folder only this user can write: refuse to start
  };

  /// Tries to take the lock in `runtimeDir` (empty: defaultRuntimeDir()).
  explicit SingleInstanceGuard(const std::string& runtimeDir = {});
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  Result result() const { return result_; }
  const std::string& lockPath() const { return path_; }

  /// A folder only this user can write, so no other user can pre-create the
  /// lock or the folder: $XDG_RUNTIME_DIR when it is such a folder, otherwise
  /// "velmora" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache),
  /// created 0700. Empty when neither is private.
  static std::string defaultRuntimeDir();
  /// The same rule from given values (tests pass their own).
  static std::string privateLockDir(const char* runtimeDir, const char* cacheHome, const char* home);

  /// What main tells the operator when the result is NoPrivateFolder.
  static constexpr const char* kNoPrivateFolderText =
      "Velmora: no private folder for the single-instance lock (XDG_RUNTIME_DIR and the cache folder "
      "are missing or writable by other users); not starting.";

  static constexpr const char* kLockName = "QP_FACER_DEMO";

 private:
  int fd_ = -1;
  std::string path_;
  Result result_ = Result::Unguarded;
};

}  // namespace zq::app
