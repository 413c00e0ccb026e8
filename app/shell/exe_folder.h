// The program folder: where the executable lies, without a trailing slash.
// Every file of the program is addressed as exeFolder() + "/" + a relative
// path, so the program runs the same from any current directory.
#pragma once

#include <string>

namespace zq::app {

/// Folder of the running executable (from /proc/self/exe), computed once.
/// Falls back to the current directory if the link cannot be read.
const std::string& exeFolder();

/// Folder part of a path, cut at its last '/'; "" when it has none.
std::string folderOf(const std::string& path);

}  // namespace zq::app
