// One Velmora per user session: an exclusive flock on the lock file
// QP_FACER_DEMO in the runtime directory. The kernel drops the lock when the
// process ends in any way, so a crashed instance never blocks the next start.
// The first instance also listens on a local socket beside the lock, through
// which a later start asks it to bring its window to the front.
#pragma once

#include <string>

namespace zq::app {

class SingleInstanceGuard {
 public:
  enum class Result {
    First,           // the lock is ours for the life of this object
    AlreadyRunning,  // another process holds it: ask it to come to the front, then end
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

  /// First instance: the listening socket of "come to the front" requests
  /// (-1 when it could not be made; the program runs on without it). Becomes
  /// readable when a later start asks.
  int requestFd() const { return listenFd_; }
  /// Takes one waiting request and answers it; true when it asked for the
  /// window. Never blocks longer than a short time-out, whoever connected.
  bool takeRequest();

  /// A later start: asks the instance holding the lock in `runtimeDir` to
  /// bring its window to the front; true when it answered within
  /// `timeoutMs`.
  static bool askToShow(const std::string& runtimeDir, int timeoutMs = 2000);
  /// The folder this guard took (or found taken) the lock in.
  const std::string& runtimeDir() const { return dir_; }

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
  static constexpr const char* kSocketName = "QP_FACER_DEMO.sock";

  /// What a later start says: the running window was brought forward, or
  /// (when the running program did not answer) that it is running.
  static constexpr const char* kShownText = "翊澄活体人证比对已在运行，已切换到已打开的窗口";
  static constexpr const char* kAlreadyRunningText = "翊澄活体人证比对已在运行，请使用已打开的窗口";

 private:
  int fd_ = -1;
  int listenFd_ = -1;
  std::string dir_;
  std::string path_;
  std::string socketPath_;

  void listenForRequests();
  Result result_ = Result::Unguarded;
};

}  // namespace zq::app
