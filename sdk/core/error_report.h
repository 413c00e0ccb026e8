// The SDK's one diagnostic channel. Silent until switched on; then each
// report appends a time-stamped GBK line to the log file and shows the text
// in a message box that holds the calling thread until it is closed.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace zq::sdk {

/// Shows a modal message box (UTF-8 texts) and returns once it is closed.
using MessageBoxHook = std::function<void(const std::string& text, const std::string& caption)>;
using LocalClock = std::function<std::tm()>;

/// Name of the SDK's own folder inside the user's runtime or cache folder.
inline constexpr char kPrivateLogFolderName[] = "zqscan";

/// Folder of the default log: $XDG_RUNTIME_DIR/zqscan, else
/// $XDG_CACHE_HOME/zqscan, else ~/.cache/zqscan; empty without any of them.
std::string privateLogFolder();

/// Log file: $ZQSCAN_LOG_FILE, default zq.log in privateLogFolder() (a folder
/// of this user only, never a fixed name in a shared folder).
std::string logFilePath();

/// Formats one log line exactly as it lands on disk: GBK text, day not
/// zero-padded, three blanks, CR CR LF (the text-mode CR LF of older readers).
std::string formatLogLine(const std::tm& t, std::string_view gbkText);

/// Appends `line` to `path`: created 0600 if missing, never through a
/// symbolic link, a FIFO or a device, never into another user's file; the
/// default folder is made 0700. False when the file cannot be opened.
bool appendToLog(const std::string& path, std::string_view line);

void setErrorBoxEnabled(bool on);
bool errorBoxEnabled();

/// Replaces the message box (tests, the dialog plugin). Null restores the default.
void setMessageBoxHook(MessageBoxHook hook);
void setLocalClock(LocalClock clock);

/// Shows a message box through the current hook, whether or not reports are on.
void showMessageBox(const std::string& utf8Text, const std::string& utf8Caption);

/// The diagnostic report of a UTF-8 message (stored as GBK in the log).
void reportError(std::string_view utf8Text);

}  // namespace zq::sdk
