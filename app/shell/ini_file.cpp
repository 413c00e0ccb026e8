#include "app/shell/ini_file.h"

#include "platform/fs/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zq::app {
namespace {

namespace fs = zq::fs;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A settings file is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxIniBytes = 1 << 20;

// Never blocks on a FIFO or device planted at the name, never reads more than
// a settings file can hold.
std::optional<std::string> readWholeFile(const std::string& path) {
  std::error_code ec;
  fs::UniqueFd fd = fs::openRegularForRead(path, false, ec);
  if (!fd) return std::nullopt;
  std::vector<std::byte> bytes;
  if (!fs::readAll(fd.get(), kMaxIniBytes, bytes, ec)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One physical line of the file: its text without the line end, and where it
// lies in the file.
struct Line {
  std::string_view text;
  size_t begin = 0;  // first byte of the line
  size_t end = 0;    // one past its line end (or the end of the file)
};

std::vector<Line> splitLines(std::string_view file) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t nl = file.find('\n', pos);
    const size_t next = nl == std::string_view::npos ? file.size() : nl + 1;
    size_t textEnd = nl == std::string_view::npos ? file.size() : nl;
    if (textEnd > pos && file[textEnd - 1] == '\r') --textEnd;
    lines.push_back({file.substr(pos, textEnd - pos), pos, next});
    pos = next;
  }
  return lines;
}

// "[name]" (trailing text after ']' ignored) -> name.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// "key=value" -> (key, value); comment lines and lines without '=' are none.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  line = trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '#') return false;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  return true;
}

// Where a key sits in the file, or where a new key of the section belongs.
struct Lookup {
  bool sectionFound = false;
  bool keyFound = false;
  size_t valueLine = 0;      // index of the key's line
  size_t insertAt = 0;       // byte offset after the section's last entry line
  std::string_view value;
};

Lookup find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Lookup r;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = sectionName(lines[i].text)) {
      if (r.sectionFound) break;  // first matching section only
      inSection = equalNoCase(*name, section);
      if (inSection) {
        r.sectionFound = true;
        r.insertAt = lines[i].end;
      }
      continue;
    }
    if (!inSection) continue;
    if (!trim(lines[i].text).empty()) r.insertAt = lines[i].end;
    std::string_view k, v;
    if (keyValue(lines[i].text, k, v) && equalNoCase(k, key)) {
      r.keyFound = true;
      r.valueLine = i;
      r.value = v;
      return r;
    }
  }
  return r;
}

// A file the owner made read-only (or that this user may not write) is left
// alone: replacing it by rename would get around the owner's choice.
bool writable(const std::string& path, mode_t& mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  mode = st.st_mode & 07777;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool replaceFile(const std::string& path, const std::string& content) {
  mode_t mode = 0644;
  if (!writable(path, mode)) return false;
  // Written beside and renamed over it, so a crash or a full disk never
  // leaves a half-written configuration behind.
  auto [folder, name] = fs::splitPath(path);
  std::error_code ec;
  fs::UniqueFd dir = fs::openTrustedDir(folder.empty() ? "." : folder, false, 0, ec);
  return dir && fs::replaceFile(dir.get(), name, content, mode, ec);
}

}  // namespace

int leadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

std::optional<std::string> IniFile::readString(std::string_view section,
                                               std::string_view key) const {
  const auto file = readWholeFile(path_);
  if (!file) return std::nullopt;
  const Lookup r = find(splitLines(*file), section, key);
  if (!r.keyFound) return std::nullopt;
  std::string_view v = r.value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

int IniFile::readInt(std::string_view section, std::string_view key, int fallback) const {
  const auto value = readString(section, key);
  if (!value || value->empty()) return fallback;
  return leadingInt(*value);
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  std::string file = readWholeFile(path_).value_or(std::string());
  const auto lines = splitLines(file);
  // New lines follow the file's own line ends.
  const std::string eol =
      (!lines.empty() && lines[0].end >= 2 && file[lines[0].end - 2] == '\r') ? "\r\n" : "\n";
  const std::string entry = std::string(key) + "=" + std::string(value);
  const Lookup r = find(lines, section, key);
  if (r.keyFound) {
    const Line& line = lines[r.valueLine];
    file.replace(line.begin, line.text.size(), entry);
  } else if (r.sectionFound) {
    std::string insert = entry + eol;
    // A last line without line end gets one before the new key.
    if (r.insertAt == file.size() && !file.empty() && file.back() != '\n') insert = eol + insert;
    file.insert(r.insertAt, insert);
  } else {
    if (!file.empty() && file.back() != '\n') file += eol;
    file += "[" + std::string(section) + "]" + eol + entry + eol;
  }
  return replaceFile(path_, file);
}

bool IniFile::writeInt(std::string_view section, std::string_view key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return writeString(section, key, text);
}

}  // namespace zq::app
