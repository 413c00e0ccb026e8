// The record store against hostile or broken files: damaged records, a huge
// sparse day, links and FIFOs planted in the tree, a store that is full, and
// what deleting a day leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/records/record_query.h"
#include "app/records/record_store.h"
#include "records_fixture.h"

namespace zq::records {
namespace {

namespace stdfs = std::filesystem;
using test::RecordsTest;
using test::sampleRecord;
using test::timeAt;

// The day of most records below; dayFile(kDay) names the file that planted bytes go into.
constexpr RecordDate kDay{2024, 3, 5};

// Writes around the store, so damaged or foreign bytes can be placed between real records.
void appendBytes(const stdfs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

// The exact on-disk bytes of one record, as a string so that it can be cut.
std::string recordBytes(const VerificationRecord& r) {
  const auto b = r.encode();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(RecordTimeCheck, OnlyRealTimesAreValid) {
  // The last millisecond of a leap day puts several fields at their upper limit at once, and it
  // must still pass.
  const RecordTime good = timeAt(2024, 2, 29, 23, 59, 59, 999);
  EXPECT_TRUE(good.valid());
  // Fields run year, month, day of week, day, hour, minute, second, milliseconds. So {2024, 2, 1,
  // 30, ...} is 30 February, and {2024, 3, 7, 5, ...} has weekday 7, past the 0 to 6 that timeAt
  // takes from tm_wday.
  const struct { const char* what; RecordTime t; } bad[] = {
      {"zero", RecordTime{}},
      {"month 13", {2024, 13, 1, 5, 9, 0, 0, 0}},
      {"Feb 30", {2024, 2, 1, 30, 9, 0, 0, 0}},
      {"hour 24", {2024, 3, 2, 5, 24, 0, 0, 0}},
      {"minute 60", {2024, 3, 2, 5, 9, 60, 0, 0}},
      {"ms 1000", {2024, 3, 2, 5, 9, 0, 0, 1000}},
      {"weekday 7", {2024, 3, 7, 5, 9, 0, 0, 0}},
      {"year 50652", {50652, 3, 2, 5, 9, 0, 0, 0}},
  };
  for (const auto& b : bad) EXPECT_FALSE(b.t.valid()) << b.what;
}

// A zeroed record, one cut after 512 bytes and zero-filled, and random bytes
// are neither listed nor taken for a failed check; the count is told.
TEST_F(RecordsTest, DamagedRecordsAreSkippedAndCounted) {
  // On disk: good 09:00, then zeroed, torn and noise records, then good 09:02. Reading must go on
  // past damaged records, not stop at the first one.
  RecordStore store(dir_);
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  std::string torn = recordBytes(sampleRecord(timeAt(2024, 3, 5, 9, 1, 0, 0))).substr(0, 512);
  torn.resize(kRecordSize, '\0');
  std::string noise(kRecordSize, '\0');
  unsigned seed = 12345;
  // A fixed-seed linear congruential generator gives the same noise bytes on every run, so any
  // failure repeats.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  appendBytes(store.dayFile(kDay), std::string(kRecordSize, '\0') + torn + noise);
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 2, 0, 0))));

  DayScan scan;
  std::vector<VerificationRecord> day;
  ASSERT_TRUE(store.readDay(kDay, day, &scan));
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[1].time.minute, 2);
  EXPECT_EQ(scan.skipped, 3u);

  QueryRequest q;
  q.start = q.end = kDay;
  const QueryResult listed = runQuery(store, q);
  EXPECT_EQ(listed.records.size(), 2u);
  EXPECT_EQ(listed.message, "有 3 条记录已损坏，未显示");
}

TEST_F(RecordsTest, HugeSparseDayFileIsReadInBoundedPieces) {
  RecordStore store(dir_);
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  // 100LL << 30 is 100 GiB. Beyond the one real record the file reads as zeros, that is, as zeroed
  // records.
  if (::truncate(store.dayFile(kDay).c_str(), 100LL << 30) != 0) GTEST_SKIP() << "no sparse files here";
  DayScan scan;
  std::vector<VerificationRecord> day;
  EXPECT_TRUE(store.readDay(kDay, day, &scan));  // used to end in std::bad_alloc
  EXPECT_EQ(day.size(), 1u);
  EXPECT_TRUE(scan.truncated);
  // The scan stops after kMaxDayRecords slots: one good record, plus kMaxDayRecords - 1 zeroed
  // ones counted as skipped, with truncated set for the rest.
  EXPECT_EQ(scan.skipped, kMaxDayRecords - 1);
  QueryRequest q;
  q.start = q.end = kDay;
  const QueryResult listed = runQuery(store, q);
  EXPECT_EQ(listed.records.size(), 1u);
  // runQuery turns the truncated scan into a message, found here by its fixed phrase.
  EXPECT_NE(listed.message.find("记录文件过大"), std::string::npos);
}

TEST_F(RecordsTest, FilesAndFoldersArePrivateWhateverTheUmask) {
  // With umask 0 nothing is masked off, so the 0700 and 0600 modes checked below can only come
  // from the store setting them itself.
  const mode_t old = ::umask(0);
  RecordStore store(dir_);
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  const auto bmp = dir_ / "zp.bmp";
  ASSERT_TRUE(cv::imwrite(bmp.string(), cv::Mat(126, 102, CV_8UC3, cv::Scalar(1, 2, 3))));
  ASSERT_TRUE(store.cacheCardPhoto("11010119900101123X", bmp));
  ASSERT_TRUE(store.writeFileBelow("ID_Result", "report.jpg", "jpeg"));
  ::umask(old);
  // One folder for the day, one for cached card photos and one for the result files written by
  // writeFileBelow.
  for (const char* folder : {"id_logs", "id_logs/2024-03-05", "id_logs/ID_Photos", "id_logs/ID_Result"})
    EXPECT_EQ(modeOf(dir_ / folder), 0700u) << folder;
  for (const char* file : {"id_logs/2024-03-05/2024-03-05.dat", "id_logs/ID_Photos/11010119900101123X.jpg",
                           "id_logs/ID_Result/report.jpg"})
    EXPECT_EQ(modeOf(dir_ / file), 0600u) << file;
}

TEST_F(RecordsTest, OlderWideFoldersAreNarrowed) {
  const mode_t old = ::umask(0);
  // Folders made before the store runs, with full permissions for everyone.
  stdfs::create_directories(dir_ / "id_logs/2024-03-05");
  stdfs::permissions(dir_ / "id_logs", stdfs::perms::all);
  stdfs::permissions(dir_ / "id_logs/2024-03-05", stdfs::perms::all);
  ::umask(old);
  // The append alone narrows both existing folders to 0700.
  ASSERT_TRUE(RecordStore(dir_).append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  EXPECT_EQ(modeOf(dir_ / "id_logs"), 0700u);
  EXPECT_EQ(modeOf(dir_ / "id_logs/2024-03-05"), 0700u);
}

// Links planted at any level below id_logs are refused, never followed.
TEST_F(RecordsTest, NoLinkIsFollowedBelowIdLogs) {
  const auto outside = dir_ / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(dir_ / "id_logs");
  // Both the day folder and the photo cache folder point outside, so every write path meets a
  // link.
  stdfs::create_directory_symlink(outside, dir_ / "id_logs/2024-03-05");
  stdfs::create_directory_symlink(outside, dir_ / "id_logs/ID_Photos");
  RecordStore store(dir_);
  EXPECT_FALSE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  // prepareLivePicture reports refusal with an empty path.
  EXPECT_TRUE(store.prepareLivePicture(timeAt(2024, 3, 5, 9, 0, 0, 0)).empty());
  const auto bmp = dir_ / "zp.bmp";
  ASSERT_TRUE(cv::imwrite(bmp.string(), cv::Mat(126, 102, CV_8UC3, cv::Scalar(1, 2, 3))));
  EXPECT_FALSE(store.cacheCardPhoto("11010119900101123X", bmp));
  // None of the three calls put anything at the link target.
  EXPECT_TRUE(stdfs::is_empty(outside));

  // A linked id_logs itself is refused as well.
  stdfs::remove_all(dir_ / "id_logs");
  stdfs::create_directory_symlink(outside, dir_ / "id_logs");
  EXPECT_FALSE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  EXPECT_TRUE(stdfs::is_empty(outside));
}

TEST_F(RecordsTest, FifosInTheTreeNeitherBlockNorTakeData) {
  RecordStore store(dir_);
  // This creates the day folder, so the FIFO below can sit where the day file would be.
  ASSERT_TRUE(store.prepareLivePicture(timeAt(2024, 3, 5, 9, 0, 0, 0)).has_filename());
  ASSERT_EQ(::mkfifo(store.dayFile(kDay).c_str(), 0600), 0);
  // Opening a FIFO can wait for the other end; each call must return false instead of hanging the
  // test.
  EXPECT_FALSE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  DayScan scan;
  std::vector<VerificationRecord> day;
  EXPECT_FALSE(store.readDay(kDay, day, &scan));
  EXPECT_TRUE(day.empty());
  const auto bmp = dir_ / "zp.bmp";
  ASSERT_EQ(::mkfifo(bmp.c_str(), 0600), 0);
  EXPECT_FALSE(store.cacheCardPhoto("11010119900101123X", bmp));
  std::vector<std::byte> bytes;
  // readSmallFile also returns false on the FIFO rather than blocking.
  EXPECT_FALSE(readSmallFile(bmp, bytes));
}

// A full disk, played by a file-size limit: the append says so and the day
// keeps only whole records.
TEST_F(RecordsTest, FullStoreRefusesTheAppend) {
  RecordStore store(dir_);
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0))));
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
  // process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // With 640-byte records the file already holds 640 bytes, so the limit leaves 100: the second
  // record would end at 1280 and can only be written in part.
  limit.rlim_cur = kRecordSize + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool stored = store.append(sampleRecord(timeAt(2024, 3, 5, 9, 1, 0, 0)));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(stored);
  // readDay still sees only the first record; no part of the second counts as a record.
  EXPECT_EQ(store.readDay(kDay).size(), 1u);
}

TEST_F(RecordsTest, DeletingADayTakesItsReportsAndPhotosNoOtherDayNeeds) {
  RecordStore store(dir_);
  const auto bmp = dir_ / "zp.bmp";
  ASSERT_TRUE(cv::imwrite(bmp.string(), cv::Mat(126, 102, CV_8UC3, cv::Scalar(1, 2, 3))));
  const char* onlyThatDay = "110101199001011111";
  const char* alsoNextDay = "110101199001012222";
  // onlyThatDay appears only on 5 March; alsoNextDay appears on both 5 and 6 March.
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0), "甲", onlyThatDay)));
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 5, 0, 0), "乙", alsoNextDay)));
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 6, 9, 0, 0, 0), "乙", alsoNextDay)));
  for (const char* id : {onlyThatDay, alsoNextDay}) ASSERT_TRUE(store.cacheCardPhoto(id, bmp));
  // Result file names hold name, ID and a timestamp; only this one belongs to 5 March.
  ASSERT_TRUE(store.writeFileBelow("ID_Result", "甲110101199001011111_20240305090000.jpg", "r"));
  ASSERT_TRUE(store.writeFileBelow("ID_Result", "乙110101199001012222_20240306090000.jpg", "r"));

  // deleteDay drops the photo of the ID that no other day uses and keeps the shared one. Of the
  // result files, it removes only the one from the deleted day.
  store.deleteDay(kDay);
  EXPECT_FALSE(stdfs::exists(store.cardPhotoPath(onlyThatDay)));
  EXPECT_TRUE(stdfs::exists(store.cardPhotoPath(alsoNextDay)));
  EXPECT_FALSE(stdfs::exists(store.resultFolder() / "甲110101199001011111_20240305090000.jpg"));
  EXPECT_TRUE(stdfs::exists(store.resultFolder() / "乙110101199001012222_20240306090000.jpg"));
  EXPECT_TRUE(store.readDay(kDay).empty());
  EXPECT_EQ(store.readDay({2024, 3, 6}).size(), 1u);
}

}  // namespace
}  // namespace zq::records
