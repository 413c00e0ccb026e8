#include "app/verify/id_card.h"

#include <cstdio>
#include <span>
#include <vector>

#include "platform/fs/safe_file.h"

#include "platform/text/text_codec.h"

namespace zq::app {
namespace {

// Fields of the text block: first code unit and width, in code units.
struct Field {
  size_t offset;
  size_t width;
};
constexpr Field kName{0, 15}, kSex{15, 1}, kNation{16, 2}, kBirth{18, 8}, kAddress{26, 35},
    kIdNumber{61, 18}, kAuthority{79, 15}, kValidStart{94, 8}, kValidEnd{102, 8};

// UTF-8 here so the source stays readable; the table holds them as GBK.
constexpr std::array<const char*, NationTable::kSize> kNationNames = {
    "汉",     "蒙古",   "回",       "藏",     "维吾尔",   "苗",   "彝",     "壮",
    "布依",   "朝鲜",   "满",       "侗",     "瑶",       "白",   "土家",   "哈尼",
    "哈萨克", "傣",     "黎",       "傈僳",   "佤",       "畲",   "高山",   "拉祜",
    "水",     "东乡",   "纳西",     "景颇",   "柯尔克孜", "土",   "达斡尔", "仫佬",
    "羌",     "布朗",   "撒拉",     "毛南",   "仡佬",     "锡伯", "阿昌",   "普米",
    "塔吉克", "怒",     "乌孜别克", "俄罗斯", "鄂温克",   "德昂", "保安",   "裕固",
    "京",     "塔塔尔", "独龙",     "鄂伦春", "赫哲",     "门巴", "珞巴",   "基诺"};

// A field as a zero-terminated UCS-2 string of its width, converted to GBK.
std::string fieldText(const std::array<uint16_t, kCardTextBlockSize / 2>& units, Field f) {
  std::string bytes;
  for (size_t i = f.offset; i < f.offset + f.width && units[i] != 0; ++i) {
    bytes.push_back(static_cast<char>(units[i] & 0xFF));
    bytes.push_back(static_cast<char>(units[i] >> 8));
  }
  return text::ucs2leToGbk(bytes, '?');
}

std::string trimTrailingWhiteSpace(std::string s) {
  // GBK trail bytes are never below 0x40, so no part of a double-byte
  // character is taken for a blank.
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.pop_back();
  return s;
}

}  // namespace

NationTable::NationTable() {
  for (size_t i = 0; i < names_.size(); ++i) names_[i] = text::utf8ToGbk(kNationNames[i]);
}

const std::string& NationTable::name(int code) const {
  if (code < 1 || code > kSize) return none_;
  return names_[static_cast<size_t>(code - 1)];
}

IdCardInfo decodeCardText(const uint8_t* block, const NationTable& nations) {
  std::array<uint16_t, kCardTextBlockSize / 2> units{};
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<uint16_t>(block[2 * i] | block[2 * i + 1] << 8);

  IdCardInfo card;
  card.name = trimTrailingWhiteSpace(fieldText(units, kName));
  card.sex = fieldText(units, kSex);
  if (card.sex == "1")
    card.sex = text::utf8ToGbk("男");
  else if (card.sex == "2")
    card.sex = text::utf8ToGbk("女");
  const std::string nationCode = fieldText(units, kNation);
  if (nationCode.size() == 2 && nationCode[0] >= '0' && nationCode[0] <= '9' &&
      nationCode[1] >= '0' && nationCode[1] <= '9')
    card.nation = nations.name((nationCode[0] - '0') * 10 + (nationCode[1] - '0'));
  card.birthDate = fieldText(units, kBirth);
  card.address = fieldText(units, kAddress);
  card.idNumber = fieldText(units, kIdNumber);
  card.authority = fieldText(units, kAuthority);
  card.validStart = fieldText(units, kValidStart);
  card.validEnd = fieldText(units, kValidEnd);
  return card;
}

std::string validityText(const IdCardInfo& card) { return card.validStart + "-" + card.validEnd; }

int readIdCard(const CardMessageReader& readCard, const NationTable& nations, IdCardInfo& current,
               CardTexts& texts, const std::string& photoFile) {
  std::vector<uint8_t> text(kCardTextBlockSize), photo(kCardPhotoBlockSize),
      fingerprint(kCardFingerprintBlockSize);
  unsigned int textLength = 0, photoLength = 0, fingerprintLength = 0;
  int result = readCard ? readCard(text.data(), &textLength, photo.data(), &photoLength,
                                   fingerprint.data(), &fingerprintLength)
                        : 0;
  if (result != 1) return result;

  current = decodeCardText(text.data(), nations);
  texts.name = current.name;
  texts.sex = current.sex;
  texts.birthDate = current.birthDate;
  texts.idNumber = current.idNumber;
  texts.validity = validityText(current);

  // The last holder's photo: owner-only, and written beside then renamed in,
  // so nothing planted at the name (a link, a FIFO) is followed or blocks.
  const auto [folder, name] = fs::splitPath(photoFile);
  std::error_code ec;
  const fs::UniqueFd dir = fs::openTrustedDir(folder.empty() ? "." : folder, false, 0, ec);
  const auto bytes = std::as_bytes(std::span(photo.data(), photo.size()));
  if (!dir || !fs::replaceFile(dir.get(), name, bytes, fs::kPrivateFileMode, ec)) return kCardPhotoNotWritten;
  return 1;
}

}  // namespace zq::app
