// The folders of the record store, reached without following links: the
// program folder is trusted by its path, everything below id_logs is opened
// one component at a time from a folder descriptor, so a link or FIFO planted
// anywhere in the tree is refused rather than followed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs/safe_file.h"

namespace zq::records {

/// Opens (with `create`: makes, 0700) the folder `relative` below
/// `appFolder`/id_logs. Folders this user owns that others could read are
/// narrowed to 0700 on the way (records and photos are personal data).
zq::fs::UniqueFd openStoreFolder(const std::filesystem::path& appFolder, std::string_view relative, bool create,
                             std::error_code& ec);

/// The names in an open folder ("." and ".." left out); empty on an error.
std::vector<std::string> folderEntries(int dir);

/// Removes `name` in `dir` with everything below it; a link is removed as a
/// link, never followed. Single failures are skipped.
void removeTreeAt(int dir, const std::string& name);

}  // namespace zq::records
