#include "app/records/record_query.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/text/text_codec.h"

namespace zq::records {

IdCheck checkSearchId(std::string_view utf8Id) {
  // Count characters, not bytes: a Chinese character is one character typed.
  const std::vector<std::string_view> chars = text::utf8Characters(utf8Id);
  if (chars.size() >= 20) return IdCheck::TooLong;
  auto isDigit = [](std::string_view ch) { return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9'; };
  for (std::size_t i = 0; i + 1 < chars.size(); ++i)
    if (!isDigit(chars[i])) return IdCheck::BadCharacter;
  if (!chars.empty()) {
    std::string_view last = chars.back();
    if (!isDigit(last) && last != "X" && last != "x") return IdCheck::BadLast;
  }
  return IdCheck::Ok;
}

std::string idCheckMessage(IdCheck c) {
  switch (c) {
    case IdCheck::Ok: return {};
    case IdCheck::TooLong: return "身份证号长度有误！！！";
    case IdCheck::BadCharacter: return "身份证号有误！！！";
    case IdCheck::BadLast: return "身份证号末位有误！！！";
  }
  return {};
}

ListedRecord ListedRecord::of(const VerificationRecord& r) {
  ListedRecord l;
  std::memcpy(l.name, r.name, sizeof l.name);
  std::memcpy(l.sex, r.sex, sizeof l.sex);
  std::memcpy(l.birthDate, r.birthDate, sizeof l.birthDate);
  std::memcpy(l.idNumber, r.idNumber, sizeof l.idNumber);
  std::memcpy(l.validityStart, r.validityStart, sizeof l.validityStart);
  std::memcpy(l.validityEnd, r.validityEnd, sizeof l.validityEnd);
  l.similarity = r.similarity;
  l.colourLiveness = r.colourLiveness;
  l.infraredLiveness = r.infraredLiveness;
  l.time = r.time;
  l.result = r.result;
  return l;
}

std::string_view ListedRecord::text(VerificationRecord::Text field) const {
  using T = VerificationRecord::Text;
  const char* slot = nullptr;
  switch (field) {
    case T::Name: slot = name; break;
    case T::Sex: slot = sex; break;
    case T::BirthDate: slot = birthDate; break;
    case T::IdNumber: slot = idNumber; break;
    case T::ValidityStart: slot = validityStart; break;
    case T::ValidityEnd: slot = validityEnd; break;
    default: return {};
  }
  return {slot, strnlen(slot, 32)};
}

namespace {

std::string_view trimBlanks(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes of the GBK character that starts with `lead`: a lead byte above 0x80
// opens a two-byte character.
std::size_t gbkCharSize(unsigned char lead) { return lead > 0x80 && lead < 0xFF ? 2 : 1; }

}  // namespace

SearchTerms SearchTerms::of(std::string_view utf8Name, std::string_view utf8Id) {
  SearchTerms t;
  // A character GBK cannot hold becomes a NUL, which no stored text holds.
  t.gbkName = text::utf8ToGbk(trimBlanks(utf8Name), '\0');
  for (char c : trimBlanks(utf8Id)) t.idPart += upperAscii(c);
  return t;
}

bool containsGbk(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  for (std::size_t at = 0; at + needle.size() <= hay.size();
       at += gbkCharSize(static_cast<unsigned char>(hay[at]))) {
    std::size_t i = 0;
    while (i < needle.size()) {
      const std::size_t n = gbkCharSize(static_cast<unsigned char>(hay[at + i]));
      if (n == 1) {
        if (upperAscii(hay[at + i]) != upperAscii(needle[i])) break;
      } else if (i + 1 >= needle.size() || hay[at + i] != needle[i] || hay[at + i + 1] != needle[i + 1]) {
        break;
      }
      i += n;
    }
    if (i == needle.size()) return true;
  }
  return false;
}

bool matches(const VerificationRecord& r, const SearchTerms& terms, ResultFilter filter) {
  switch (filter) {
    case ResultFilter::All: break;
    case ResultFilter::Passed:
      if (r.result != 1) return false;
      break;
    case ResultFilter::Failed:
      if (r.result != 0) return false;
      break;
  }
  // ID numbers are ASCII: a byte search with the case folded.
  if (!terms.idPart.empty()) {
    const std::string_view own = r.text(VerificationRecord::Text::IdNumber);
    const std::string_view part = terms.idPart;
    const auto same = [](char a, char b) { return upperAscii(a) == b; };
    if (std::search(own.begin(), own.end(), part.begin(), part.end(), same) == own.end()) return false;
  }
  return containsGbk(r.text(VerificationRecord::Text::Name), terms.gbkName);
}

QueryResult runQuery(const RecordStore& store, const QueryRequest& req) {
  QueryResult out;
  out.refused = true;
  if (!req.start.valid() || !req.end.valid()) return out;
  if (req.start > req.end) {
    if (req.search) out.message = kStartAfterEndMessage;
    return out;
  }
  const std::string_view id = trimBlanks(req.id);
  if (!id.empty()) {
    IdCheck c = checkSearchId(id);
    if (c != IdCheck::Ok) {
      out.message = idCheckMessage(c);
      return out;
    }
  }
  out.refused = false;
  const SearchTerms terms = SearchTerms::of(req.name, id);
  // Calendar days rather than steps of 86400 seconds, so a clock change of
  // daylight saving time neither skips nor repeats a day.
  std::vector<RecordDate> days;
  for (RecordDate d = req.start; d <= req.end; d = d.next()) days.push_back(d);
  // Newest first is the file order backwards, from the last day on; building
  // the list in its final order keeps a year of records to one copy each.
  if (req.newestFirst) std::reverse(days.begin(), days.end());
  {
    // Room for the records the files claim, within reason: the store reads at
    // most kMaxDayRecords per day, and a run of huge files must not make
    // this reservation the allocation that fails. A search reserves the same:
    // pages it never fills are never touched, while growing the list by
    // copies would cost more than the search itself when much matches.
    std::size_t total = 0;
    for (const auto& d : days) total += store.dayRecordCount(d);
    out.records.reserve(std::min<std::size_t>(total, kMaxDayRecords));
  }
  std::size_t skipped = 0;
  bool truncated = false;
  for (const auto& d : days) {
    const DayScan scan = store.scanDay(d, req.newestFirst, [&](const VerificationRecord& r) {
      if (matches(r, terms, req.filter)) out.records.push_back(ListedRecord::of(r));
    });
    skipped += scan.skipped;
    truncated = truncated || scan.truncated;
  }
  // The list keeps what it holds for as long as it is shown.
  if (out.records.size() < out.records.capacity() / 2) out.records.shrink_to_fit();
  out.message = damagedRecordsMessage(skipped, truncated);
  if (req.search && out.records.empty())
    out.message = out.message.empty() ? std::string(kNoMatchMessage) : kNoMatchMessage + ("\n" + out.message);
  return out;
}

std::string damagedRecordsMessage(std::size_t skipped, bool truncated) {
  std::string text;
  if (skipped > 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, kDamagedRecordsFormat, skipped);
    text = buf;
  }
  if (truncated) text += (text.empty() ? "" : "\n") + std::string(kDayTooLargeMessage);
  return text;
}

std::string formatRecordTime(const RecordTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

std::string resultText(const ListedRecord& r) { return r.result == 1 ? "验证成功" : "验证失败"; }

std::string scoreText(float stored, bool liveness) {
  if (stored == -1000100.0f) return "加载证件照失败";
  if (stored == -1000200.0f) return "未检测到证件照人脸";
  if (stored == -1000300.0f) return "证件照人脸特征提取失败";
  if (stored == -2000100.0f) return "视频未检测到人脸";
  if (stored == -2000200.0f) return "视频人脸特征提取失败";
  if (liveness && stored == -100.0f) return "未开启";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0.2f", static_cast<double>(stored));
  return buf;
}

RecordDetails detailsOf(const ListedRecord& r) {
  using T = VerificationRecord::Text;
  RecordDetails d;
  d.name = text::gbkToUtf8(r.text(T::Name));
  d.sex = text::gbkToUtf8(r.text(T::Sex));
  d.birthDate = text::gbkToUtf8(r.text(T::BirthDate));
  d.idNumber = text::gbkToUtf8(r.text(T::IdNumber));
  d.validity = text::gbkToUtf8(r.text(T::ValidityStart)) + "-" + text::gbkToUtf8(r.text(T::ValidityEnd));
  d.time = formatRecordTime(r.time);
  d.similarity = scoreText(r.similarity, false);
  d.colourLiveness = scoreText(r.colourLiveness, true);
  d.infraredLiveness = scoreText(r.infraredLiveness, true);
  return d;
}

}  // namespace zq::records
