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
  };

  /// Tries to take the lock in `runtimeDir` (empty: defaultRuntimeDir()).
  explicit SingleInstanceGuard(const std::string& runtimeDir = {});
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  Result result() const { return result_; }
  const std::string& lockPath() const { return path_; }

  /// $XDG_RUNTIME_DIR when it is an absolute folder, otherwise a private
  /// /tmp/runtime-<uid> (created 0700) so no other user can pre-empt the lock.
  static std::string defaultRuntimeDir();

  static constexpr const char* kLockName = "QP_FACER_DEMO";

 private:
  int fd_ = -1;
  std::string path_;
  Result result_ = Result::Unguarded;
};

}  // namespace zq::app
