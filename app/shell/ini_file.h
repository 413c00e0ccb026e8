// A small INI store with the semantics of the classic private-profile calls:
// sections and keys match without regard to ASCII case, a missing file,
// section or key gives the caller's default, integers are read from the
// leading number of the value, and a write changes exactly one key while
// every other byte of the file (comments, order, line ends) is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::app {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  /// The value of section/key, trimmed, with one pair of surrounding quotes
  /// removed; nullopt when the file, section or key is missing.
  std::optional<std::string> readString(std::string_view section, std::string_view key) const;

  /// The leading signed decimal number of the value (blanks skipped, 0 when
  /// there is no digit, wrapping modulo 2^32 like the classic reader);
  /// `fallback` when the key is missing or its value is empty.
  int readInt(std::string_view section, std::string_view key, int fallback) const;

  /// Sets section/key to value, adding the key at the end of its section and
  /// the section at the end of the file when missing; creates the file when
  /// needed. The file is replaced atomically. Returns false on an I/O error.
  bool writeString(std::string_view section, std::string_view key, std::string_view value);

  /// writeString with the value formatted as "%d".
  bool writeInt(std::string_view section, std::string_view key, int value);

 private:
  std::string path_;
};

/// The leading-integer rule of readInt applied to a text.
int leadingInt(std::string_view text);

}  // namespace zq::app
