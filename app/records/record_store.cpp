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

namespace zq::records {
namespace fs = std::filesystem;

namespace {

struct Slot {
  std::size_t offset;
  std::size_t size;
};

// Byte layout of a record; texts first, in the order of VerificationRecord::Text.
constexpr Slot kTextSlots[] = {{0, 32},   {32, 32},  {64, 32},  {96, 32}, {128, 256},
                               {384, 32}, {416, 32}, {448, 32}, {480, 32}};
constexpr std::size_t kSimilarityAt = 608;
constexpr std::size_t kColourAt = 612;
constexpr std::size_t kInfraredAt = 616;
constexpr std::size_t kTimeAt = 620;
constexpr std::size_t kResultAt = 636;

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

template <typename T>
void putLe(std::uint8_t* at, T value) {
  auto raw = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value);
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
  std::memcpy(at, raw.data(), sizeof(T));
}

template <typename T>
T getLe(const std::uint8_t* at) {
  std::array<std::uint8_t, sizeof(T)> raw;
  std::memcpy(raw.data(), at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
  return std::bit_cast<T>(raw);
}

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

std::size_t slotSize(VerificationRecord::Text f) { return kTextSlots[static_cast<int>(f)].size; }

std::string dateText(const RecordDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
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
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Makes a new or renamed entry of `folder` durable.
void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes everything below and including `folder`; single failures are skipped.
void removeTree(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    // symlink_status: a link is removed as an entry, never followed.
    if (fs::is_directory(it->symlink_status(ec2)))
      removeTree(it->path());
    else
      fs::remove(it->path(), ec2);
  }
  fs::remove(folder, ec);
}

}  // namespace

// ---------------------------------------------------------------- time, date

RecordTime RecordTime::now() {
  using namespace std::chrono;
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

bool RecordDate::valid() const {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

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
  if (gbk.size() <= maxBytes) return gbk;
  // Walk whole characters from the start: a byte 0x81..0xFE leads a two-byte
  // character, anything else stands alone.
  std::size_t i = 0;
  while (i < maxBytes) {
    auto c = static_cast<unsigned char>(gbk[i]);
    std::size_t len = (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  return gbk.substr(0, i);
}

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
  std::string_view kept = cutGbk(gbk, size - 1);
  std::memset(slot, 0, size);
  std::memcpy(slot, kept.data(), kept.size());
}

std::string_view VerificationRecord::text(Text field) const {
  const char* slot = slotOf(const_cast<VerificationRecord&>(*this), field);
  std::size_t size = slotSize(field);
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

void VerificationRecord::setVerdict(float similarity01, float colour01, float infrared01, bool passed) {
  float s = similarity01 * 100.0f;
  if (passed) s = std::clamp(s, 0.0f, 99.99f);
  similarity = s;
  colourLiveness = colour01 * 100.0f;
  infraredLiveness = infrared01 * 100.0f;
  result = passed ? 1 : 0;
}

std::array<std::uint8_t, kRecordSize> VerificationRecord::encode() const {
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
  for (int i = 0; i < 8; ++i) putLe(out.data() + kTimeAt + 2 * i, fields[i]);
  putLe(out.data() + kResultAt, result);
  return out;
}

VerificationRecord VerificationRecord::decode(const std::uint8_t* bytes) {
  VerificationRecord r;
  decodeInto(bytes, r);
  return r;
}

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

void makePrivateFolder(const fs::path& folder) {
  // Errors are ignored: the folder usually exists, and a later open reports
  // what matters.
  ::mkdir(folder.c_str(), 0700);
}

bool writePrivateFile(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAllAt(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0) &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  // rename replaces a symbolic link at `path` itself, never its target.
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
    syncFolder(path.parent_path());
    return true;
  }
  ::unlink(tmp.c_str());
  return false;
}

RecordStore::RecordStore(fs::path appFolder) : root_(std::move(appFolder) / "id_logs") {}

fs::path RecordStore::dayFolder(const RecordDate& d) const { return root_ / dateText(d); }

fs::path RecordStore::dayFile(const RecordDate& d) const {
  std::string day = dateText(d);
  return root_ / day / (day + ".dat");
}

fs::path RecordStore::livePicturePath(const RecordTime& t) const {
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%04d.jpg", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.milliseconds);
  return dayFolder(RecordDate::of(t)) / name;
}

fs::path RecordStore::cardPhotoPath(std::string_view idNumber) const {
  if (!isWellFormedIdNumber(idNumber)) return {};
  return root_ / "ID_Photos" / (std::string(idNumber) + ".jpg");
}

bool RecordStore::cacheCardPhoto(std::string_view idNumber, const fs::path& bmp) const {
  fs::path target = cardPhotoPath(idNumber);
  if (target.empty()) return false;
  makePrivateFolder(root_);
  makePrivateFolder(root_ / "ID_Photos");
  cv::Mat photo = cv::imread(bmp.string(), cv::IMREAD_COLOR);
  if (photo.empty()) return false;
  std::vector<uchar> jpeg;
  try {
    if (!cv::imencode(".jpg", photo, jpeg)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  return writePrivateFile(target, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

fs::path RecordStore::prepareLivePicture(const RecordTime& t) const {
  makePrivateFolder(root_);
  makePrivateFolder(dayFolder(RecordDate::of(t)));
  return livePicturePath(t);
}

bool RecordStore::append(const VerificationRecord& r) const {
  RecordDate d = RecordDate::of(r.time);
  makePrivateFolder(root_);
  makePrivateFolder(dayFolder(d));
  int fd = ::open(dayFile(d).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // An earlier write that was cut short leaves a partial record at the end;
    // writing over it keeps every record on its 640-byte boundary.
    off_t at = st.st_size - st.st_size % static_cast<off_t>(kRecordSize);
    auto bytes = r.encode();
    ok = writeAllAt(fd, bytes.data(), bytes.size(), at) && ::fdatasync(fd) == 0;
  }
  ok = (::close(fd) == 0) && ok;
  // The first record of a day also makes the day file's name durable.
  if (ok && st.st_size == 0) syncFolder(dayFolder(d));
  return ok;
}

bool RecordStore::readDayBytes(const RecordDate& d, std::vector<std::uint8_t>& bytes) const {
  bytes.clear();
  int fd = ::open(dayFile(d).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(st.st_size) / kRecordSize * kRecordSize);
  std::size_t got = 0;
  bool ok = true;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0 ? ok : false;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Whole records only, even if the file shrank meanwhile.
  bytes.resize(got / kRecordSize * kRecordSize);
  return ok;
}

std::size_t RecordStore::dayRecordCount(const RecordDate& d) const {
  struct stat st {};
  if (::stat(dayFile(d).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::size_t>(st.st_size) / kRecordSize;
}

bool RecordStore::readDay(const RecordDate& d, std::vector<VerificationRecord>& out) const {
  std::vector<std::uint8_t> bytes;
  bool ok = readDayBytes(d, bytes);
  std::size_t count = bytes.size() / kRecordSize;
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(VerificationRecord::decode(bytes.data() + i * kRecordSize));
  return ok;
}

std::vector<VerificationRecord> RecordStore::readDay(const RecordDate& d) const {
  std::vector<VerificationRecord> out;
  readDay(d, out);
  return out;
}

void RecordStore::deleteDay(const RecordDate& d) const {
  fs::path folder = dayFolder(d);
  std::error_code ec;
  // A day "folder" that is a link is removed as a link; its target is untouched.
  if (fs::is_directory(fs::symlink_status(folder, ec)))
    removeTree(folder);
  else
    fs::remove(folder, ec);
  makePrivateFolder(root_);
  makePrivateFolder(folder);
}

}  // namespace zq::records
