/*
 * Parses, validates, writes and encodes the card files of the virtual reader. parseCardFile reads
 * key=value lines into a CardFile; it requires UTF-8 values, a step name for fail and a number for
 * each status key. loadCardFile checks that the file exists and is not too large before parsing.
 * encodeTextBlock and checkCardFits both convert fields through utf8ToUcs2, which uses iconv to
 * get UCS-4LE and replaces code points that UCS-2 cannot hold with U+FFFD. formatCardFile writes
 * the fields back in kFields order.
 */
#include "devices/cardreader/card_file.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zq::cardreader {
namespace {

const std::string kPhotoKey = "photo";
const std::string kFailKey = "fail";
const std::string kStatusPrefix = "status_";

// Linear search through kFields; returns −1 for a key that is not a field.
int fieldIndex(const std::string& key) {
  for (size_t i = 0; i < kFields.size(); ++i)
    if (key == kFields[i].key) return static_cast<int>(i);
  return -1;
}

// The index in kStepNames is the Step value.
std::optional<Step> stepNamed(const std::string& name) {
  for (size_t i = 0; i < kStepNames.size(); ++i)
    if (name == kStepNames[i]) return static_cast<Step>(i);
  return std::nullopt;
}

std::optional<int> parseStatus(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Base 0 accepts decimal, 0x hex and octal with a leading 0: "0x6A" gives 106 and "010" gives 8.
  // Trailing text, negative numbers and values above the int range are rejected.
  long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < 0 || v > 0x7fffffff) return std::nullopt;
  return static_cast<int>(v);
}

// Always returns false, so callers can combine it with a failing return.
bool setError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

std::string& CardFile::field(const std::string& key) {
  int i = fieldIndex(key);
  if (i < 0) throw std::out_of_range("no card field " + key);
  return fields[static_cast<size_t>(i)];
}

const std::string& CardFile::field(const std::string& key) const {
  // The const overload reuses the non-const lookup and throws std::out_of_range the same way for
  // an unknown key.
  return const_cast<CardFile*>(this)->field(key);
}

std::optional<CardFile> parseCardFile(const std::string& text, std::string* error) {
  CardFile card;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Strips the CR of CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The key ends at the first '='; any later '=' stays in the value.
    auto eq = line.find('=');
    if (eq == std::string::npos) {
      setError(error, "line " + std::to_string(number) + ": expected key=value");
      return std::nullopt;
    }
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);  // blanks are part of the value
    // The conversion only validates the text; the UTF-8 value is what gets stored. A repeated key
    // overwrites the earlier value.
    if (!utf8ToUcs2(value)) {
      setError(error, "line " + std::to_string(number) + ": not UTF-8 text");
      return std::nullopt;
    }
    if (int i = fieldIndex(key); i >= 0) {
      card.fields[static_cast<size_t>(i)] = value;
    } else if (key == kPhotoKey) {
      card.photo = value;
    } else if (key == kFailKey) {
      card.fail = stepNamed(value);
      if (!card.fail) {
        setError(error,
                 "line " + std::to_string(number) + ": fail must be open, find, select or read");
        return std::nullopt;
      }
    } else if (key.rfind(kStatusPrefix, 0) == 0 && stepNamed(key.substr(kStatusPrefix.size()))) {
      auto status = parseStatus(value);
      if (!status) {
        setError(error, "line " + std::to_string(number) + ": " + key + " needs a number");
        return std::nullopt;
      }
      card.status[static_cast<size_t>(*stepNamed(key.substr(kStatusPrefix.size())))] = status;
    } else {
      setError(error, "line " + std::to_string(number) + ": unknown key '" + key + "'");
      return std::nullopt;
    }
  }
  return card;
}

std::optional<CardFile> loadCardFile(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  // The error_code overloads do not throw. A missing path and a path that is not a regular file
  // get the same message.
  if (!std::filesystem::is_regular_file(path, ec)) {
    setError(error, path.string() + ": no such card file");
    return std::nullopt;
  }
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxCardFileSize) {
    setError(error, path.string() + ": not a card file (too large)");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  // Reads exactly the reported size in one call.
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    setError(error, path.string() + ": cannot be read");
    return std::nullopt;
  }
  std::string why;
  auto card = parseCardFile(text, &why);
  if (!card) setError(error, path.string() + ": " + why);
  return card;
}

std::string formatCardFile(const CardFile& card) {
  // Every field and the photo line are always written, even when empty. fail and status lines
  // appear only when set.
  std::string out = "# resident ID card for the virtual reader (UTF-8)\n";
  for (size_t i = 0; i < kFields.size(); ++i)
    out += std::string(kFields[i].key) + "=" + card.fields[i] + "\n";
  out += kPhotoKey + "=" + card.photo + "\n";
  if (card.fail) out += kFailKey + "=" + kStepNames[static_cast<size_t>(*card.fail)] + "\n";
  for (size_t i = 0; i < card.status.size(); ++i)
    if (card.status[i]) {
      char hex[16];
      // Writes the status as hex with at least two digits: 106 becomes 0x6A and 256 becomes 0x100.
      // parseStatus reads both back through base 0.
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(*card.status[i]));
      out += kStatusPrefix + kStepNames[i] + "=" + hex + "\n";
    }
  return out;
}

std::optional<std::vector<uint16_t>> utf8ToUcs2(const std::string& utf8, int* unencodable) {
  if (unencodable) *unencodable = 0;
  // UCS-4LE gives one 4-byte unit per code point, so the plane and surrogate tests below see whole
  // characters. Four output bytes per input byte is enough, since each UTF-8 byte yields at most
  // one code point.
  iconv_t cd = iconv_open("UCS-4LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::vector<char> wide(utf8.size() * 4 + 4);
  char* src = const_cast<char*>(utf8.data());
  size_t srcLeft = utf8.size();
  char* dst = wide.data();
  size_t dstLeft = wide.size();
  size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv returns −1 on invalid or incomplete UTF-8, and the whole conversion then gives nothing.
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  std::vector<uint16_t> units;
  // Only the bytes up to dst, where iconv stopped writing, are decoded, little-endian.
  for (const char* p = wide.data(); p + 4 <= dst; p += 4) {
    uint32_t c = static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 |
                 static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
                 static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
    // Surrogate code points are also replaced and counted, since UCS-2 cannot hold them as
    // characters.
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      c = 0xFFFD;
      if (unencodable) ++*unencodable;
    }
    units.push_back(static_cast<uint16_t>(c));
  }
  return units;
}

std::array<uint8_t, kTextBlockSize> encodeTextBlock(const CardFile& card) {
  std::array<uint8_t, kTextBlockSize> block{};
  for (size_t i = 0; i < kFields.size(); ++i) {
    const auto& spec = kFields[i];
    // Invalid UTF-8 encodes as an empty field, which is all blanks. A field longer than its width
    // is cut at the width.
    auto units = utf8ToUcs2(card.fields[i]).value_or(std::vector<uint16_t>{});
    for (int u = 0; u < spec.width; ++u) {
      uint16_t c = u < static_cast<int>(units.size()) ? units[static_cast<size_t>(u)] : u' ';
      // Example: address, at offset 26 with width 35, fills bytes 52 to 121. valid_to ends at byte
      // 219, so bytes 220 to 255 stay zero. A blank is written as 0x20, 0x00.
      size_t at = static_cast<size_t>(spec.offset + u) * 2;
      block[at] = static_cast<uint8_t>(c & 0xFF);
      block[at + 1] = static_cast<uint8_t>(c >> 8);
    }
  }
  return block;
}

// Only the first field that fails is reported. Within a field, the checks run in order: invalid
// UTF-8, then characters outside the plane, then length.
std::string checkCardFits(const CardFile& card) {
  for (size_t i = 0; i < kFields.size(); ++i) {
    int outside = 0;
    auto units = utf8ToUcs2(card.fields[i], &outside);
    if (!units) return std::string(kFields[i].key) + ": not UTF-8 text";
    if (outside) return std::string(kFields[i].key) + ": a character outside what a card can hold";
    if (static_cast<int>(units->size()) > kFields[i].width)
      return std::string(kFields[i].key) + ": longer than " + std::to_string(kFields[i].width) +
             " characters";
  }
  return {};
}

std::filesystem::path resolvePhoto(const CardFile& card, const std::filesystem::path& cardPath) {
  std::filesystem::path photo(card.photo);
  // An empty or absolute path is returned unchanged. A relative one joins the card file's folder:
  // /cards/a.txt with holder.png gives /cards/holder.png.
  if (photo.empty() || photo.is_absolute()) return photo;
  return cardPath.parent_path() / photo;
}

}  // namespace zq::cardreader
