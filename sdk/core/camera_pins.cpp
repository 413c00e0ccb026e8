/*
 * Loads the slot-to-camera pins. The candidate paths come from the environment, or else from the
 * SDK folder and the system file. The first candidate that exists is read and parsed line by line
 * into three slot strings, and per-slot environment variables then override the result. pinMatches
 * compares one pin with the identities of a camera, ignoring case.
 */
#include "sdk/core/camera_pins.h"

#include <strings.h>

#include <cstdlib>
#include <system_error>

#include "platform/fs/safe_file.h"
#include "sdk/core/error_report.h"
#include "sdk/core/sdk_folder.h"

namespace zq::sdk {
namespace {

constexpr std::size_t kMaxFileSize = 64 * 1024;
constexpr char kSystemFile[] = "/etc/zqscan/zqscan.conf";

// Strips spaces, tabs, CR and LF from both ends, so "  a b \r" gives "a b". A text made only of
// these characters gives an empty string.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The file's text; false when there is no such file, `problem` set when
// there is one that cannot be read.
bool readConfig(const std::string& path, std::string& text, std::string& problem) {
  std::error_code ec;
  fs::UniqueFd fd = fs::openRegularForRead(path, false, ec);
  // A missing file returns false so the caller tries the next candidate. Any other open error
  // returns true with `problem` set, which ends the search.
  if (!fd) {
    if (ec != std::errc::no_such_file_or_directory) problem = path + ": " + ec.message();
    return ec != std::errc::no_such_file_or_directory;
  }
  std::vector<std::byte> bytes;
  if (!fs::readAll(fd.get(), kMaxFileSize, bytes, ec)) {
    problem = path + ": " + ec.message();
    return true;
  }
  text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

// Slots are numbered 1 to 3. Any other number gets a function-static empty string, read as "not
// pinned", so the returned reference stays valid.
const std::string& CameraPins::forSlot(int device) const {
  static const std::string none;
  return device >= 1 && device <= 3 ? slot[device - 1] : none;
}

// Every line, blank or comment included, advances `number`, so reported numbers match the file.
// The key must be exactly "camera" plus a digit from 1 to 3: "camera2 = x" sets slot[1] to "x". A
// repeated key overwrites the earlier value, and a line without '=' is reported.
CameraPins parseCameraPins(const std::string& text, std::vector<std::string>& problems) {
  CameraPins pins;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
    ++number;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    std::string key = trim(line.substr(0, eq));
    if (eq == std::string::npos || key.size() != 7 || key.compare(0, 6, "camera") != 0 || key[6] < '1' ||
        key[6] > '3') {
      problems.push_back("line " + std::to_string(number) + " ignored: " + line);
      continue;
    }
    pins.slot[key[6] - '1'] = trim(line.substr(eq + 1));
  }
  return pins;
}

CameraPins loadCameraPins() {
  std::vector<std::string> candidates;
  // A non-empty ZQSCAN_CONF replaces both default candidates. An empty one counts as unset.
  if (const char* env = std::getenv("ZQSCAN_CONF"); env && *env) {
    candidates.push_back(env);
  } else {
    if (std::string folder = sdkFolder(); !folder.empty()) candidates.push_back(folder + "/zqscan.conf");
    candidates.push_back(kSystemFile);
  }
  CameraPins pins;
  for (auto& path : candidates) {
    std::string text, problem;
    // The loop reaches the parse or the report only for the first candidate that exists, and both
    // paths break, so later files are never read.
    if (!readConfig(path, text, problem)) continue;
    if (!problem.empty()) {
      // An unreadable file pins nothing: every slot keeps the enumeration rule.
      reportError("Camera pins not read from " + problem);
      break;
    }
    std::vector<std::string> problems;
    pins = parseCameraPins(text, problems);
    for (auto& p : problems) reportError(path + ": " + p);
    break;
  }
  // Applied after the file. A variable that is set but empty gives an empty slot, which unpins it.
  for (int i = 0; i < 3; ++i) {
    std::string name = "ZQSCAN_CAMERA" + std::to_string(i + 1);
    if (const char* env = std::getenv(name.c_str())) pins.slot[i] = trim(env);
  }
  return pins;
}

// An empty pin never matches. Lengths are compared first, then the text without case: "046D:0825"
// matches "046d:0825".
bool pinMatches(const std::vector<std::string>& identities, const std::string& pin) {
  if (pin.empty()) return false;
  for (auto& id : identities)
    if (id.size() == pin.size() && strcasecmp(id.c_str(), pin.c_str()) == 0) return true;
  return false;
}

}  // namespace zq::sdk
