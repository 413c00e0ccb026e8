// Files whose names come from the SDK's callers (stills, crop files, PDF
// documents and pages). Each is written whole to a temporary file beside
// its name and renamed over it, so a failure never leaves a partial file in
// place of a good one and a symbolic link planted at the name is replaced,
// never followed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <system_error>

namespace zq::sdk {

/// 0666 less the process's umask: the mode an ordinary program's new file gets.
mode_t callerFileMode();

/// Replaces the file at `path` with `bytes`. False (old file intact) on failure.
bool writeCallerFile(const std::string& path, std::span<const uint8_t> bytes,
                     std::error_code& ec);

/// The same for writers that need a file name: `produce` writes the whole
/// content to the name it is given (a temporary file beside `path`) and
/// answers whether it succeeded; only then is the file renamed over `path`.
bool produceCallerFile(const std::string& path,
                       const std::function<bool(const std::string& tempPath)>& produce,
                       std::error_code& ec);

}  // namespace zq::sdk
