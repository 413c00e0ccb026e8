/*
 * Decides where config.ini, id_logs and the card photo files go, from the program folder's
 * writability and a FolderEnv snapshot of the environment. It also makes the user folders it picks
 * with owner-only access. A program folder that takes data keeps everything. Otherwise
 * VELMORA_DATA_DIR or the XDG configuration and data folders are used, and a private runtime
 * folder is found for the card files. Every folder it makes must pass makePrivateFolder's
 * ownership and access checks.
 */
#include "app/shell/data_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zq::app {

namespace {

bool absolute(const char* p) { return p != nullptr && p[0] == '/'; }

std::string homeFolder(const FolderEnv& env) {
  if (absolute(env.home)) return env.home;
  const passwd* pw = ::getpwuid(::geteuid());
  // HOME counts only when it is absolute. Otherwise the effective user's password entry is used,
  // and an empty result means there is no home.
  return pw != nullptr && absolute(pw->pw_dir) ? pw->pw_dir : std::string();
}

// The user folder $VAR/velmora, else ~/FALLBACK/velmora; "" without a home.
std::string userFolder(const char* xdg, const FolderEnv& env, const char* fallback) {
  if (absolute(xdg)) return std::string(xdg) + "/" + kUserFolderName;
  const std::string home = homeFolder(env);
  return home.empty() ? std::string() : home + "/" + fallback + "/" + kUserFolderName;
}

// Makes `path` and its missing parents; the last one private.
bool makeUserFolder(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no home folder for the user's settings and records";
    return false;
  }
  std::error_code ec;
  // Errors while making the parents are ignored here. makePrivateFolder then fails on the last
  // step, and its errno becomes the message.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (!makePrivateFolder(path)) {
    error = path + ": " + std::strerror(errno != 0 ? errno : EPERM);
    return false;
  }
  return true;
}

bool isPrivate(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The card photo files: $XDG_RUNTIME_DIR/velmora when the runtime folder is
// this user's own, else a fixed per-user folder in the temporary folder, else
// a fresh one from mkdtemp (someone else holds the fixed name).
std::string runtimeFolder(const FolderEnv& env) {
  if (absolute(env.runtimeDir)) {
    struct stat st {};
    // The runtime folder is accepted only if it is a real directory owned by this user and not
    // writable by group or others (022).
    if (::lstat(env.runtimeDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 022) == 0) {
      const std::string dir = std::string(env.runtimeDir) + "/" + kUserFolderName;
      if (makePrivateFolder(dir)) return dir;
    }
  }
  const std::string tmp = absolute(env.tmpDir) ? env.tmpDir : "/tmp";
  const std::string fixed = tmp + "/" + kUserFolderName + "-" + std::to_string(::geteuid());
  if (makePrivateFolder(fixed)) return fixed;
  std::string pattern = fixed + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes a new folder with mode 0700 under a random name. An empty result leaves the
  // caller to report the failure.
  if (::mkdtemp(buffer.data()) != nullptr) return buffer.data();
  return {};
}

}  // namespace

FolderEnv FolderEnv::fromProcess() {
  FolderEnv env;
  env.dataDir = std::getenv("VELMORA_DATA_DIR");
  env.configHome = std::getenv("XDG_CONFIG_HOME");
  env.dataHome = std::getenv("XDG_DATA_HOME");
  env.runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  env.home = std::getenv("HOME");
  env.tmpDir = std::getenv("TMPDIR");
  return env;
}

bool makePrivateFolder(const std::string& path) {
  errno = 0;
  // EEXIST is accepted so that an existing folder goes on to the checks below. lstat does not
  // follow links, so a link at the name fails the directory test.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EPERM;  // a link, a file, or another user's folder at the name
    return false;
  }
  // A folder of ours that others can open is narrowed to 0700, then checked again.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  if (::lstat(path.c_str(), &st) != 0 || !isPrivate(st)) {
    errno = EPERM;
    return false;
  }
  return true;
}

bool programFolderTakesData(const std::string& programFolder) {
  struct stat marker {};
  if (::lstat((programFolder + "/" + kInstalledMarkerName).c_str(), &marker) == 0) return false;
  // rfind at position 0 is a prefix test: "/usr/lib/app" never takes data, while "/opt/app" does
  // if it is writable.
  return programFolder.rfind("/usr/", 0) != 0 && ::access(programFolder.c_str(), W_OK) == 0;
}

DataFolders chooseDataFolders(const std::string& programFolder, const FolderEnv& env, std::string& error) {
  return chooseDataFolders(programFolder, programFolderTakesData(programFolder), env, error);
}

DataFolders chooseDataFolders(const std::string& programFolder, bool programWritable, const FolderEnv& env,
                              std::string& error) {
  error.clear();
  DataFolders f;
  if (absolute(env.dataDir)) {
    f.config = f.data = env.dataDir;
    // Only this one folder is made; its error is kept, and the choice is still returned.
    makeUserFolder(f.data, error);
  } else if (programWritable) {
    // Today's layout: config.ini and id_logs beside the executable, the
    // card photo files in the current folder.
    f.config = f.data = programFolder;
    f.beside = true;
    return f;
  } else {
    f.config = userFolder(env.configHome, env, ".config");
    f.data = userFolder(env.dataHome, env, ".local/share");
    std::string dataError;
    makeUserFolder(f.config, error);
    makeUserFolder(f.data, dataError);
    // The config folder's error, if there is one, wins over the data folder's.
    if (error.empty()) error = dataError;
  }
  f.cardFiles = runtimeFolder(env);
  if (f.cardFiles.empty() && error.empty()) error = "no private folder for the card photo files";
  return f;
}

}  // namespace zq::app
