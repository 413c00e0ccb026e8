#include "sdk/core/caller_files.h"

#include <fstream>
#include <string>

#include "platform/fs/safe_file.h"

namespace zq::sdk {

namespace {

// The folder part of a caller's path is the caller's to choose (links in it
// are followed, as for any path a program is given); only the last part is
// created without following a link.
fs::UniqueFd openParent(const std::string& path, std::string& name, std::error_code& ec) {
  std::pair<std::string, std::string> parts = fs::splitPath(path);
  name = std::move(parts.second);
  if (name.empty() || name == "." || name == "..") {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  const std::string folder = parts.first.empty() ? std::string(".") : parts.first;
  return fs::openTrustedDir(folder, false, 0, ec);
}

}  // namespace

mode_t callerFileMode() {
  // Read from /proc rather than set and restore with umask(), which would
  // race with files other threads create meanwhile.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return mode_t(0666 & ~std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
        break;
      }
    }
  }
  return 0644;
}

bool writeCallerFile(const std::string& path, std::span<const uint8_t> bytes,
                     std::error_code& ec) {
  std::string name;
  fs::UniqueFd dir = openParent(path, name, ec);
  if (!dir) return false;
  return fs::replaceFile(dir.get(), name, std::as_bytes(bytes), callerFileMode(), ec);
}

bool produceCallerFile(const std::string& path,
                       const std::function<bool(const std::string& tempPath)>& produce,
                       std::error_code& ec) {
  std::string name;
  fs::UniqueFd dir = openParent(path, name, ec);
  if (!dir) return false;
  fs::AtomicFile file(dir.get(), name, callerFileMode(), ec);
  if (ec) return false;
  if (!produce(file.procPath())) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return file.commit(ec);
}

}  // namespace zq::sdk
