// Card files of the virtual reader: UTF-8 text, one `key=value` a line, with
// the nine fields a resident ID card holds and the path of the holder's photo.
// The reader turns them into the blocks a real reader hands out: the 256-byte
// UCS-2 text block and the 1024-byte compressed photo block.
//
//   name=张伟            sex=1 / 2           nation=01 .. 56
//   birth=19900101       address=...        id=11010519900101123X
//   authority=...        valid_from=YYYYMMDD valid_to=YYYYMMDD or 长期
//   photo=holder.png     (relative to the card file's folder)
//
// Test knobs: `fail=open|find|select|read` makes that step fail, and
// `status_open|status_find|status_select|status_read=0x..` replaces the
// status the step answers with while the card stays readable.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zq::cardreader {

/// The fields in the order of the text block, with their widths in code units.
struct FieldSpec {
  const char* key;
  int offset;  // in code units
  int width;   // in code units
};
inline constexpr std::array<FieldSpec, 9> kFields = {{
    {"name", 0, 15},
    {"sex", 15, 1},
    {"nation", 16, 2},
    {"birth", 18, 8},
    {"address", 26, 35},
    {"id", 61, 18},
    {"authority", 79, 15},
    {"valid_from", 94, 8},
    {"valid_to", 102, 8},
}};
inline constexpr size_t kTextBlockSize = 256;
inline constexpr size_t kPhotoBlockSize = 1024;
inline constexpr size_t kFingerprintBlockSize = 1024;

/// Steps of a card read, for failure requests and status overrides.
enum class Step { Open = 0, Find = 1, Select = 2, Read = 3 };
inline constexpr std::array<const char*, 4> kStepNames = {"open", "find", "select", "read"};

struct CardFile {
  std::array<std::string, 9> fields;  // UTF-8, indexed like kFields
  std::string photo;                  // as written in the file
  std::optional<Step> fail;
  std::array<std::optional<int>, 4> status;  // per Step

  std::string& field(const std::string& key);
  const std::string& field(const std::string& key) const;
};

/// Largest card file the reader accepts.
inline constexpr std::uintmax_t kMaxCardFileSize = 64 * 1024;

/// Parses card file text. On failure returns nothing and says why in `error`.
std::optional<CardFile> parseCardFile(const std::string& text, std::string* error = nullptr);
/// Reads and parses a card file (at most kMaxCardFileSize bytes).
std::optional<CardFile> loadCardFile(const std::filesystem::path& path,
                                     std::string* error = nullptr);
/// Writes a card file back as text.
std::string formatCardFile(const CardFile& card);

/// UTF-8 to UCS-2 code units. Characters outside the basic plane (which UCS-2
/// cannot hold) become U+FFFD and are counted in `unencodable`. Invalid UTF-8
/// gives nothing.
std::optional<std::vector<uint16_t>> utf8ToUcs2(const std::string& utf8,
                                                int* unencodable = nullptr);

/// The text block of a card: each field padded with blanks to its width (a
/// longer one is cut), little-endian code units, the reserved tail zero.
std::array<uint8_t, kTextBlockSize> encodeTextBlock(const CardFile& card);

/// Checks what a card can hold: every field fits its width, no character
/// outside the basic plane. Empty when the card is fine.
std::string checkCardFits(const CardFile& card);

/// The photo path resolved against the card file's folder.
std::filesystem::path resolvePhoto(const CardFile& card, const std::filesystem::path& cardPath);

}  // namespace zq::cardreader
