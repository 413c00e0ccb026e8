// Where the program keeps what it writes. A writable program folder (the
// staged build, a portable copy) keeps everything beside the executable as
// before. An installed, read-only program folder sends config.ini to the
// user's configuration folder, id_logs to the user's data folder and the
// card photo files (biometric data) to a private runtime folder.
// VELMORA_DATA_DIR names one folder for config.ini and id_logs instead, so a
// demo or a test never writes into the program folder.
#pragma once

#include <string>

namespace zq::app {

/// The environment the choice depends on (null: not set).
struct FolderEnv {
  const char* dataDir = nullptr;     // VELMORA_DATA_DIR
  const char* configHome = nullptr;  // XDG_CONFIG_HOME
  const char* dataHome = nullptr;    // XDG_DATA_HOME
  const char* runtimeDir = nullptr;  // XDG_RUNTIME_DIR
  const char* home = nullptr;        // HOME (else the password entry)
  const char* tmpDir = nullptr;      // TMPDIR (else /tmp), for the last resort
  static FolderEnv fromProcess();
};

struct DataFolders {
  std::string config;     // holds config.ini
  std::string data;       // holds id_logs
  std::string cardFiles;  // holds zp.wlt and zp.bmp; "" = the current folder
  bool beside = false;    // everything beside the executable (writable program folder)
};

/// Folder name below the user folders.
inline constexpr const char* kUserFolderName = "velmora";

/// Chooses the folders for `programFolder` and makes the user folders that
/// are missing (0700). `error` tells why a folder could not be made; the
/// choice is still returned, so the settings and the store report their own
/// failures on screen.
DataFolders chooseDataFolders(const std::string& programFolder, const FolderEnv& env, std::string& error);

/// The same with the program folder's writability decided by the caller.
DataFolders chooseDataFolders(const std::string& programFolder, bool programWritable, const FolderEnv& env,
                              std::string& error);

/// A file that a package puts into the program folder it installs: that
/// folder never takes data, wherever it lies and whoever runs the program
/// (root can write anywhere; a package unpacked outside /usr is still an
/// installed program). Its presence only ever sends data to the user folders.
inline constexpr const char* kInstalledMarkerName = "installed-layout";

/// A program folder that takes the program's data: writable by this process,
/// not in the system's own tree (/usr), where even root keeps no data, and
/// not marked as installed by a package.
bool programFolderTakesData(const std::string& programFolder);

/// A folder of this user, not a link, that nobody else can enter (0700 or
/// narrower): made with `mkdir` if missing and narrowed if it is ours.
bool makePrivateFolder(const std::string& path);

}  // namespace zq::app
