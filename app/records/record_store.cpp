/*
 * Keeps verification records as fixed-size little-endian entries, one file per day below id_logs,
 * next to the day's live pictures, the cached card photos and the result reports.
 * VerificationRecord converts between its text slots and numbers and that byte layout. RecordStore
 * builds the paths, appends records at a record boundary, and reads a day back in fixed pieces
 * through scanDay, on which readDay, findRecord and deleteDay build. Folders below id_logs are
 * reached through openStoreFolder. Deleting a day also removes its result reports and any cached
 * card photo that no remaining day still lists.
 */
#include "app/records/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <set>

#include "app/records/record_dirs.h"

namespace zq::records {
namespace fs = std::filesystem;

namespace {

// Offset and length in bytes of one text inside an encoded record.
struct Slot {
  std::size_t offset;
  std::size_t size;
};

// Byte layout of a record; texts first, in the order of VerificationRecord::Text.
constexpr Slot kTextSlots[] = {{0, 32},   {32, 32},  {64, 32},  {96, 32}, {128, 256},
                               {384, 32}, {416, 32}, {448, 32}, {480, 32}};
// Three 4-byte floats at 608, 612 and 616, then eight 16-bit time fields from 620 to 635, then the
// 16-bit result at 636.
constexpr std::size_t kSimilarityAt = 608;
constexpr std::size_t kColourAt = 612;
constexpr std::size_t kInfraredAt = 616;
constexpr std::size_t kTimeAt = 620;
constexpr std::size_t kResultAt = 636;

// Excludes mixed-endian targets, so putLe and getLe only need to reverse the bytes on big-endian
// ones.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Writes the value least significant byte first whatever the host order; bit_cast keeps a float's
// bits exactly.
template <typename T>
void putLe(std::uint8_t* at, T value) {
  auto raw = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value);
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
  std::memcpy(at, raw.data(), sizeof(T));
}

// Inverse of putLe; copying the bytes out reads from any offset with no alignment requirement.
template <typename T>
T getLe(const std::uint8_t* at) {
  std::array<std::uint8_t, sizeof(T)> raw;
  std::memcpy(raw.data(), at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
  return std::bit_cast<T>(raw);
}

// Maps a field to its in-memory array; the final return is reached only for a value outside the
// enum.
char* slotOf(VerificationRecord& r, VerificationRecord::Text f) {
  using T = VerificationRecord::Text;
  switch (f) {
    case T::Name: return r.name;
    case T::Sex: return r.sex;
    case T::Nation: return r.nation;
    case T::BirthDate: return r.birthDate;
    case T::Address: return r.address;
    case T::IdNumber: return r.idNumber;
    case T::ValidityStart: return r.validityStart;
    case T::ValidityEnd: return r.validityEnd;
    case T::Authority: return r.authority;
  }
  return r.name;
}

// Indexes kTextSlots by the enum value, so Address, the fifth field, gets 256 bytes and every
// other field gets 32.
std::size_t slotSize(VerificationRecord::Text f) { return kTextSlots[static_cast<int>(f)].size; }

// Zero-padded, so month 3 and day 5 give 03 and 05; the result is also the day folder's name that
// dayOfFolder compares against.
std::string dateText(const RecordDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1..12, since the table is indexed with m - 1.
int daysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Writes all of `data` at `offset` (a regular file takes it in one call; the
// loop only covers an interrupted or partial write).
bool writeAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      // An interrupted call writes nothing and is simply tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// The day folder's name as written in id_logs, or nothing for other entries.
std::optional<RecordDate> dayOfFolder(const std::string& name) {
  RecordDate d;
  char tail = 0;
  // A count of 3 means nothing followed the day; the round trip through dateText below then
  // refuses other spellings of the same numbers, such as a sign or a short field.
  if (name.size() != 10 || std::sscanf(name.c_str(), "%4d-%2d-%2d%c", &d.year, &d.month, &d.day, &tail) != 3)
    return std::nullopt;
  if (!d.valid() || dateText(d) != name) return std::nullopt;
  return d;
}

// A result report's day from its name's "_YYYYMMDDhhmmss.jpg" ending.
std::optional<RecordDate> dayOfReport(const std::string& name) {
  // An underscore, 14 stamp digits and ".jpg" make 19 bytes; only the first eight stamp digits,
  // the date, are read.
  constexpr std::size_t kTail = 1 + 14 + 4;
  if (name.size() < kTail || name.compare(name.size() - 4, 4, ".jpg") != 0 || name[name.size() - kTail] != '_')
    return std::nullopt;
  const std::string stamp = name.substr(name.size() - kTail + 1, 8);
  RecordDate d;
  for (char c : stamp)
    if (c < '0' || c > '9') return std::nullopt;
  d.year = std::stoi(stamp.substr(0, 4));
  d.month = std::stoi(stamp.substr(4, 2));
  d.day = std::stoi(stamp.substr(6, 2));
  return d;
}

// Makes the folder's entries durable; the result is ignored.
void syncDir(int dir) { ::fsync(dir); }

}  // namespace

// ---------------------------------------------------------------- time, date

RecordTime RecordTime::now() {
  using namespace std::chrono;
  // Seconds and milliseconds come from one time point, so they describe the same instant; a
  // negative remainder for a time before the epoch is moved back into 0..999.
  auto tp = system_clock::now();
  std::time_t secs = system_clock::to_time_t(tp);
  auto ms = duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  RecordTime t;
  t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  t.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  t.dayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  t.day = static_cast<std::uint16_t>(tm.tm_mday);
  t.hour = static_cast<std::uint16_t>(tm.tm_hour);
  t.minute = static_cast<std::uint16_t>(tm.tm_min);
  t.second = static_cast<std::uint16_t>(tm.tm_sec);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

// scanDay skips records that fail here; a zeroed time fails on month 0, and the year must be at
// least 1900 although a RecordDate accepts year 1.
bool RecordTime::valid() const {
  const RecordDate d = RecordDate::of(*this);
  return d.valid() && year >= 1900 && dayOfWeek < 7 && hour < 24 && minute < 60 && second < 60 &&
         milliseconds < 1000;
}

bool RecordDate::valid() const {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

// Rolls the day, then the month, then the year: day 28 of month 2 in a leap year goes to 29, and
// day 31 of month 12 goes to month 1 of the next year.
RecordDate RecordDate::next() const {
  RecordDate d = *this;
  if (++d.day > daysIn(d.year, d.month)) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  return d;
}

// ---------------------------------------------------------------- texts

std::string_view cutGbk(std::string_view gbk, std::size_t maxBytes) {
  // Never splits a two-byte character: with maxBytes 3 and two two-byte characters, i stops at 2.
  if (gbk.size() <= maxBytes) return gbk;
  // Walk whole characters from the start: a byte 0x81..0xFE leads a two-byte
  // character, anything else stands alone.
  std::size_t i = 0;
  while (i < maxBytes) {
    auto c = static_cast<unsigned char>(gbk[i]);
    // A lead byte that is the text's last byte counts as a single byte, so nothing past the end of
    // gbk is read.
    std::size_t len = (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  return gbk.substr(0, i);
}

// Used wherever an ID number becomes a file name: at most 18 digits, with X or x allowed only
// last, so no separator or dot can reach a path.
bool isWellFormedIdNumber(std::string_view id) {
  if (id.empty() || id.size() > 18) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool digit = c >= '0' && c <= '9';
    bool lastX = i + 1 == id.size() && (c == 'X' || c == 'x');
    if (!digit && !lastX) return false;
  }
  return true;
}

void VerificationRecord::setText(Text field, std::string_view gbk) {
  char* slot = slotOf(*this, field);
  std::size_t size = slotSize(field);
  // A text may itself carry a zero byte; only what precedes it is a text.
  gbk = gbk.substr(0, std::min(gbk.find('\0'), gbk.size()));
  // One byte stays free for the terminator: a 32-byte slot keeps at most 31 bytes.
  std::string_view kept = cutGbk(gbk, size - 1);
  std::memset(slot, 0, size);
  std::memcpy(slot, kept.data(), kept.size());
}

std::string_view VerificationRecord::text(Text field) const {
  // slotOf only hands back the pointer; nothing is written through it here.
  const char* slot = slotOf(const_cast<VerificationRecord&>(*this), field);
  std::size_t size = slotSize(field);
  // Bounded by the slot size, so an unterminated slot filled by decodeInto ends at the slot's end.
  return {slot, strnlen(slot, size)};
}

void fillFromCard(VerificationRecord& r, const app::IdCardInfo& card) {
  using T = VerificationRecord::Text;
  r.setText(T::Name, card.name);
  r.setText(T::Sex, card.sex);
  r.setText(T::Nation, card.nation);
  r.setText(T::BirthDate, card.birthDate);
  r.setText(T::Address, card.address);
  r.setText(T::IdNumber, card.idNumber);
  r.setText(T::ValidityStart, card.validStart);
  r.setText(T::ValidityEnd, card.validEnd);
  r.setText(T::Authority, card.authority);
}

app::IdCardInfo cardOf(const VerificationRecord& r) {
  using T = VerificationRecord::Text;
  const auto t = [&r](T field) { return std::string(r.text(field)); };
  return {t(T::Name),          t(T::Sex),           t(T::Nation),      t(T::BirthDate), t(T::Address),
          t(T::IdNumber),      t(T::ValidityStart), t(T::ValidityEnd), t(T::Authority)};
}

// Fractions become percentages, so 0.873 is stored as 87.3; only a passed similarity is clamped to
// 0..99.99, and a failed one is stored as given.
void VerificationRecord::setVerdict(float similarity01, float colour01, float infrared01, bool passed) {
  float s = similarity01 * 100.0f;
  if (passed) s = std::clamp(s, 0.0f, 99.99f);
  similarity = s;
  colourLiveness = colour01 * 100.0f;
  infraredLiveness = infrared01 * 100.0f;
  result = passed ? 1 : 0;
}

std::array<std::uint8_t, kRecordSize> VerificationRecord::encode() const {
  // Zero-initialised, so gaps between fields and the tail of each text are written as zeros.
  std::array<std::uint8_t, kRecordSize> out{};
  for (int f = 0; f <= static_cast<int>(Text::Authority); ++f) {
    std::string_view t = text(static_cast<Text>(f));  // stops at the terminator: the tail stays zero
    std::memcpy(out.data() + kTextSlots[f].offset, t.data(), std::min(t.size(), kTextSlots[f].size));
  }
  putLe(out.data() + kSimilarityAt, similarity);
  putLe(out.data() + kColourAt, colourLiveness);
  putLe(out.data() + kInfraredAt, infraredLiveness);
  const std::uint16_t fields[8] = {time.year,   time.month,  time.dayOfWeek, time.day,
                                   time.hour,   time.minute, time.second,    time.milliseconds};
  // Year at 620 through milliseconds at 634, two bytes each.
  for (int i = 0; i < 8; ++i) putLe(out.data() + kTimeAt + 2 * i, fields[i]);
  putLe(out.data() + kResultAt, result);
  return out;
}

VerificationRecord VerificationRecord::decode(const std::uint8_t* bytes) {
  VerificationRecord r;
  decodeInto(bytes, r);
  return r;
}

// Fills an existing record so that scanDay can reuse a single object for every record of a day.
void VerificationRecord::decodeInto(const std::uint8_t* bytes, VerificationRecord& r) {
  for (int f = 0; f <= static_cast<int>(Text::Authority); ++f) {
    const char* src = reinterpret_cast<const char*>(bytes + kTextSlots[f].offset);
    std::size_t size = kTextSlots[f].size;
    // A foreign writer may fill a slot to its end without a terminator; the
    // in-memory slot then holds it unterminated and text() stops at the slot end.
    char* slot = slotOf(r, static_cast<Text>(f));
    std::size_t len = strnlen(src, size);
    std::memcpy(slot, src, len);
    std::memset(slot + len, 0, size - len);
  }
  r.similarity = getLe<float>(bytes + kSimilarityAt);
  r.colourLiveness = getLe<float>(bytes + kColourAt);
  r.infraredLiveness = getLe<float>(bytes + kInfraredAt);
  std::uint16_t* fields[8] = {&r.time.year, &r.time.month,  &r.time.dayOfWeek, &r.time.day,
                              &r.time.hour, &r.time.minute, &r.time.second,    &r.time.milliseconds};
  for (int i = 0; i < 8; ++i) *fields[i] = getLe<std::uint16_t>(bytes + kTimeAt + 2 * i);
  r.result = getLe<std::int16_t>(bytes + kResultAt);
}

// ---------------------------------------------------------------- files

bool writePrivateFile(const fs::path& path, std::string_view bytes) {
  // The error detail is dropped; callers only learn true or false.
  std::error_code ec;
  const fs::path parent = path.parent_path();
  zq::fs::UniqueFd dir = zq::fs::openTrustedDir(parent.empty() ? "." : parent.string(), false, 0, ec);
  return dir && zq::fs::replaceFile(dir.get(), path.filename().string(), bytes, zq::fs::kPrivateFileMode, ec);
}

bool readSmallFile(const fs::path& path, std::vector<std::byte>& bytes, std::size_t limit) {
  std::error_code ec;
  return zq::fs::readRegularFile(path.string(), limit, bytes, ec);
}

// Stores the paths only; nothing is created until something is written.
RecordStore::RecordStore(fs::path appFolder) : appFolder_(std::move(appFolder)), root_(appFolder_ / "id_logs") {}

fs::path RecordStore::dayFolder(const RecordDate& d) const { return root_ / dateText(d); }

// The day file sits in its own day folder and shares its name: for date text D it is
// id_logs/D/D.dat.
fs::path RecordStore::dayFile(const RecordDate& d) const {
  std::string day = dateText(d);
  return root_ / day / (day + ".dat");
}

// Milliseconds are printed with four digits, so 7 ms gives 0007; the picture goes into the folder
// of the time's own day.
fs::path RecordStore::livePicturePath(const RecordTime& t) const {
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%04d.jpg", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.milliseconds);
  return dayFolder(RecordDate::of(t)) / name;
}

// An empty path stands for a malformed ID number, and cacheCardPhoto refuses on it.
fs::path RecordStore::cardPhotoPath(std::string_view idNumber) const {
  if (!isWellFormedIdNumber(idNumber)) return {};
  return root_ / "ID_Photos" / (std::string(idNumber) + ".jpg");
}

bool RecordStore::writeFileBelow(std::string_view relative, const std::string& name, std::string_view bytes) const {
  std::error_code ec;
  zq::fs::UniqueFd dir = openStoreFolder(appFolder_, relative, true, ec);
  return dir && zq::fs::replaceFile(dir.get(), name, bytes, zq::fs::kPrivateFileMode, ec);
}

// Decodes the source picture and re-encodes it as JPEG before storing it; an unreadable source, a
// failed decode or encode, or an OpenCV exception stores nothing.
bool RecordStore::cacheCardPhoto(std::string_view idNumber, const fs::path& bmp) const {
  if (cardPhotoPath(idNumber).empty()) return false;
  std::vector<std::byte> bytes;
  if (!readSmallFile(bmp, bytes)) return false;
  std::vector<uchar> jpeg;
  try {
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8U, bytes.data());
    cv::Mat photo = cv::imdecode(raw, cv::IMREAD_COLOR);
    if (photo.empty() || !cv::imencode(".jpg", photo, jpeg)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  return writeFileBelow("ID_Photos", std::string(idNumber) + ".jpg",
                        std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

// Creates the day folder first so that the caller can write to the returned path; empty when the
// folder cannot be made.
fs::path RecordStore::prepareLivePicture(const RecordTime& t) const {
  std::error_code ec;
  if (!openStoreFolder(appFolder_, dateText(RecordDate::of(t)), true, ec)) return {};
  return livePicturePath(t);
}

bool RecordStore::append(const VerificationRecord& r) const {
  const RecordDate d = RecordDate::of(r.time);
  std::error_code ec;
  zq::fs::UniqueFd dir = openStoreFolder(appFolder_, dateText(d), true, ec);
  if (!dir) return false;
  zq::fs::UniqueFd fd = zq::fs::openForWrite(dir.get(), dayFile(d).filename().string(), zq::fs::kPrivateFileMode, ec);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return false;
  // An earlier write that was cut short leaves a partial record at the end;
  // writing over it keeps every record on its 640-byte boundary.
  const off_t at = st.st_size - st.st_size % static_cast<off_t>(kRecordSize);
  const auto bytes = r.encode();
  // The data is synced before success is reported, so a record reported as written has reached the
  // disk.
  if (!writeAllAt(fd.get(), bytes.data(), bytes.size(), at) || ::fdatasync(fd.get()) != 0) return false;
  // The first record of a day also makes the day file's name durable.
  if (st.st_size == 0) syncDir(dir.get());
  return true;
}

DayScan RecordStore::scanDay(const RecordDate& d, bool backwards,
                             const std::function<void(const VerificationRecord&)>& visit) const {
  DayScan scan;
  std::error_code ec;
  zq::fs::UniqueFd dir = openStoreFolder(appFolder_, dateText(d), false, ec);
  zq::fs::UniqueFd fd;
  if (dir) fd = zq::fs::openRegularForRead(dir.get(), dayFile(d).filename().string(), true, ec);
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    // A missing day or day folder is not a failure; any other error, or an fstat failure with no
    // error set, sets failed.
    scan.failed = ec != std::errc::no_such_file_or_directory;
    return scan;
  }
  // Trailing bytes short of a whole record are never read.
  std::size_t count = static_cast<std::size_t>(st.st_size) / kRecordSize;
  if (count > kMaxDayRecords) {
    count = kMaxDayRecords;
    scan.truncated = true;
  }
  // Read in pieces: memory stays the same whatever size the file claims.
  constexpr std::size_t kPiece = 256;
  std::vector<std::uint8_t> buffer(kPiece * kRecordSize);
  VerificationRecord r;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kPiece, count - done);
    // Backwards, pieces are taken from the end: with count 600 they start at 344, then 88, and
    // finally at 0 with n 88.
    const std::size_t first = backwards ? count - done - n : done;
    const ssize_t got = ::pread(fd.get(), buffer.data(), n * kRecordSize, static_cast<off_t>(first * kRecordSize));
    // An interrupted read repeats the same piece.
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(n * kRecordSize)) {
      scan.failed = got < 0;  // a file that shrank meanwhile ends the day quietly
      break;
    }
    for (std::size_t k = 0; k < n; ++k) {
      // Inside a piece a backwards scan also goes from last to first, so the whole day is visited
      // in reverse file order.
      const std::size_t i = backwards ? n - 1 - k : k;
      VerificationRecord::decodeInto(buffer.data() + i * kRecordSize, r);
      if (r.time.valid())
        visit(r);
      else
        ++scan.skipped;
    }
    done += n;
  }
  return scan;
}

// Appends to out without clearing it; false only when scanDay reports a read error.
bool RecordStore::readDay(const RecordDate& d, std::vector<VerificationRecord>& out, DayScan* scan) const {
  const DayScan s = scanDay(d, false, [&out](const VerificationRecord& r) { out.push_back(r); });
  if (scan != nullptr) *scan = s;
  return !s.failed;
}

// The failure flag is dropped, so an unreadable day looks the same as an empty one.
std::vector<VerificationRecord> RecordStore::readDay(const RecordDate& d) const {
  std::vector<VerificationRecord> out;
  readDay(d, out);
  return out;
}

// Counts from the file size without reading it; the count includes records that scanDay would skip
// as damaged, and a link or non-regular file counts 0.
std::size_t RecordStore::dayRecordCount(const RecordDate& d) const {
  std::error_code ec;
  zq::fs::UniqueFd dir = openStoreFolder(appFolder_, dateText(d), false, ec);
  struct stat st {};
  if (!dir || ::fstatat(dir.get(), dayFile(d).filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return 0;
  return std::min(static_cast<std::size_t>(st.st_size) / kRecordSize, kMaxDayRecords);
}

// A record is found by its exact time and ID number; the first match wins, but the scan still runs
// to the end of the day.
bool RecordStore::findRecord(const RecordTime& t, std::string_view idNumber, VerificationRecord& out) const {
  bool found = false;
  scanDay(RecordDate::of(t), false, [&](const VerificationRecord& r) {
    if (!found && r.time == t && r.text(VerificationRecord::Text::IdNumber) == idNumber) {
      out = r;
      found = true;
    }
  });
  return found;
}

// Returns the day's record count from before the deletion, capped as in dayRecordCount.
std::size_t RecordStore::deleteDay(const RecordDate& d) const {
  std::error_code ec;
  zq::fs::UniqueFd root = openStoreFolder(appFolder_, "", false, ec);
  if (!root) return 0;
  const std::size_t removed = dayRecordCount(d);
  // The holders of the day, read before their records go.
  std::set<std::string> holders;
  // The holders are read before the day's files are removed, since afterwards they are gone.
  scanDay(d, false, [&holders](const VerificationRecord& r) {
    holders.emplace(r.text(VerificationRecord::Text::IdNumber));
  });
  const std::string day = dateText(d);
  // Only a folder that was there is made again: deleting a day without
  // records never leaves a folder behind.
  struct stat st {};
  const bool hadFolder = ::fstatat(root.get(), day.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  removeTreeAt(root.get(), day);
  // A cached card photo stays while another remaining day still lists its holder.
  for (const std::string& name : folderEntries(root.get())) {
    const auto other = dayOfFolder(name);
    if (!other || holders.empty()) continue;
    scanDay(*other, false, [&holders](const VerificationRecord& r) {
      holders.erase(std::string(r.text(VerificationRecord::Text::IdNumber)));
    });
  }
  if (zq::fs::UniqueFd photos = openStoreFolder(appFolder_, "ID_Photos", false, ec)) {
    for (const std::string& id : holders)
      if (isWellFormedIdNumber(id)) ::unlinkat(photos.get(), (id + ".jpg").c_str(), 0);
  }
  if (zq::fs::UniqueFd reports = openStoreFolder(appFolder_, "ID_Result", false, ec)) {
    for (const std::string& name : folderEntries(reports.get()))
      if (dayOfReport(name) == d) ::unlinkat(reports.get(), name.c_str(), 0);
  }
  // Recreates the empty day folder so that the day keeps its folder.
  if (hadFolder) openStoreFolder(appFolder_, day, true, ec);
  return removed;
}

}  // namespace zq::records
