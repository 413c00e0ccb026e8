// Moves a finished recording from its temporary file to the name the caller
// asked for, with progress: a rename where both are on one file system (the
// usual case: the temporary file sits in the same folder), else a copy in
// pieces into a file beside the target that replaces the target only when
// complete. Neither way follows a symbolic link planted at either name.
#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace zq::sdk {

enum class MoveMethod { RenameOrCopy, CopyOnly };

/// Progress is called with percentages 0..100, 100 last and only on success.
/// On failure `from` stays as it was and `ec` holds the cause.
bool moveRecording(const std::string& from, const std::string& to,
                   const std::function<void(int percent)>& progress, std::error_code& ec,
                   MoveMethod method = MoveMethod::RenameOrCopy);

}  // namespace zq::sdk
