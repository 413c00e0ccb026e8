// Where zqfacecapture may write: an evaluation folder of its own, never the
// program's verification records, with owner-only folders and files.
#pragma once

#include <string>

namespace zq::facecapture {

/// Why `folder` cannot take an evaluation set (it is, or lies in, a folder
/// named id_logs: the verification records), or "" when it can.
std::string refusedFolder(const std::string& folder);

/// A name the operator may give a person's folder: letters, digits, '.',
/// '_' and '-', not starting with '.', at most 64 characters.
bool plainName(const std::string& name);

/// Makes `path` and the folders above it that are missing, owner-only
/// (0700); false with `error` set when it cannot.
bool makeOwnerFolder(const std::string& path, std::string& error);

/// The first "person-NNNN" (from 0001) that is not yet in `folder`, made
/// owner-only; "" with `error` set when none can be made.
std::string makeNextPerson(const std::string& folder, std::string& error);

/// Writes `bytes` as a new owner-only (0600) file; refuses an existing name
/// or a link. Appends instead when `append` (a link is still refused).
bool writeOwnerFile(const std::string& path, const std::string& bytes, bool append, std::string& error);

}  // namespace zq::facecapture
