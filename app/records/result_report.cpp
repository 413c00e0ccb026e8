/*
 * Lays out the result report in template pixels and names its output file. reportTexts turns the
 * card's GBK texts into UTF-8, splits the birth date into year, month and day by character,
 * formats the time and the validity range, and gives each text a font and rectangle.
 * reportPictures gives the fixed photo placements. reportPath makes the name and ID number
 * harmless and adds the time under the store's result folder; saving a report and finding it again
 * for a record both go through it.
 */
#include "app/records/result_report.h"

#include <cstdio>

#include "platform/text/text_codec.h"

namespace zq::records {
namespace {

// Joins the characters in [from, to), clamped to the vector's size, so a start past the end gives
// an empty string.
std::string join(const std::vector<std::string_view>& chars, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to && i < chars.size(); ++i) s += chars[i];
  return s;
}

// Only spaces and tabs count as blanks; an all-blank text gives an empty string.
std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Empty is not digits, so an empty validity value stays empty instead of becoming "..".
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A validity value as shown: an ordinary date dotted, the long-term marker
// (or anything else that is not a date) as its text without the blanks.
std::string validityShown(std::string_view utf8) {
  std::string t = trimmed(utf8);
  return allDigits(t) ? dottedDate(t) : t;
}

}  // namespace

// Works on UTF-8 characters, not bytes, so no multi-byte character is split. Index 7 counts after
// the first dot: "20150601" becomes "2015.06.01", "201" becomes "201..".
std::string dottedDate(std::string_view text) {
  auto chars = text::utf8Characters(text);
  std::vector<std::string_view> out(chars.begin(), chars.end());
  out.insert(out.begin() + static_cast<long>(std::min<std::size_t>(4, out.size())), ".");
  out.insert(out.begin() + static_cast<long>(std::min<std::size_t>(7, out.size())), ".");
  return join(out, 0, out.size());
}

std::vector<ReportText> reportTexts(const app::IdCardInfo& card, const RecordTime& t) {
  using F = ReportFont;
  auto u = [](const std::string& gbk) { return text::gbkToUtf8(gbk); };
  char when[48];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string birth = u(card.birthDate);
  auto b = text::utf8Characters(birth);
  std::string year = join(b, 0, 4);
  std::string month = join(b, 4, 6);
  // The day is the last two characters, not positions 6 and 7: "19700110" gives "1970", "01",
  // "10".
  std::string day = join(b, b.size() >= 2 ? b.size() - 2 : 0, b.size());
  return {
      {F::Large, u(card.name), {289, 402, 877, 567}},
      {F::Large, u(card.idNumber), {350, 449, 877, 619}},
      {F::Large, when, {350, 498, 877, 670}},
      {F::Small, u(card.name), {289, 637, 774, 722}},
      {F::Small, year, {289, 696, 366, 929}},
      {F::Small, month, {356, 696, 412, 929}},
      {F::Small, day, {399, 696, 774, 929}},
      {F::Small, u(card.address), {289, 732, 464, 799}, true},
      {F::Small, u(card.nation), {376, 668, 774, 929}},
      {F::Small, u(card.sex), {289, 668, 376, 722}},
      {F::Small, u(card.authority), {825, 776, 1548, 929}},
      {F::Small, validityShown(u(card.validStart)) + "-" + validityShown(u(card.validEnd)),
       {825, 807, 1548, 929}},
      {F::Number, u(card.idNumber), {350, 804, 774, 929}},
  };
}

std::vector<ReportPlacement> reportPictures() {
  // Both card placements take the top-left 102 x 126 pixels of the card photo and draw them at two
  // sizes; the live picture has an empty source, so all of it is drawn.
  return {
      {ReportPicture::CardPhoto, {0, 0, 102, 126}, {371, 975, 371 + 157, 975 + 195}},
      {ReportPicture::CardPhoto, {0, 0, 102, 126}, {467, 627, 467 + 131, 627 + 162}},
      {ReportPicture::LivePhoto, {}, {825, 975, 825 + 157, 975 + 195}},
  };
}

// Works byte by byte: bytes of 0x80 and above, which form multi-byte UTF-8 characters, pass
// unchanged. Only a dot that begins the output is replaced, so "../a" becomes "_._a", with no
// slash left.
std::string safeFileNamePart(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    bool unsafe = c == '/' || c < 0x20 || c == 0x7F || (out.empty() && c == '.');
    out += unsafe ? '_' : ch;
  }
  return out;
}

std::filesystem::path reportPath(const RecordStore& store, std::string_view gbkName, std::string_view gbkIdNumber,
                                 const RecordTime& t) {
  // The stamp stops at seconds, so two reports of one holder in the same second share a name and
  // the later replaces the earlier.
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d%02d%02d.jpg", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  // Name and number are joined first, so a leading dot of the number is
  // only replaced when it would begin the whole name.
  std::string name = safeFileNamePart(text::gbkToUtf8(gbkName) + text::gbkToUtf8(gbkIdNumber));
  return store.resultFolder() / (name + stamp);
}

}  // namespace zq::records
