/*
 * Tests the fixed-size verification record and the on-disk RecordStore. encode must match a
 * hand-built golden record byte for byte, and decode must read it back. setVerdict scales and
 * clamps scores, texts are cut on GBK character boundaries, and ID numbers are checked before they
 * name a card-photo file. The RecordsTest cases append, read, find and delete days under a scratch
 * folder, checking 640-byte steps, owner-only modes, and that links, folders or torn tails at the
 * day file do no damage.
 */
#include "app/records/record_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/text/text_codec.h"
#include "records_fixture.h"

namespace zq::records {
namespace {

using T = VerificationRecord::Text;
using test::RecordsTest;
using test::sampleRecord;
using test::timeAt;

// Raw bits at a byte offset, copied so the float is compared exactly and no alignment is assumed.
std::uint32_t floatBits(const std::uint8_t* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
// The bit pattern of a float, for exact comparison of stored scores such as -100.
std::uint32_t bitsOf(float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

TEST(RecordLayout, MatchesGoldenRecord) {
  VerificationRecord r = sampleRecord(timeAt(2024, 3, 5, 14, 7, 9, 321));
  r.setVerdict(0.8567f, -1.0f, 0.874f, true);
  auto b = r.encode();

  // The golden record, laid out byte by byte.
  std::array<std::uint8_t, kRecordSize> g{};
  // g starts zeroed, so every byte not put below must be zero in the encoded record too, text
  // padding included.
  auto put = [&](std::size_t at, std::string_view s) { std::memcpy(g.data() + at, s.data(), s.size()); };
  put(0, "\xD5\xC5\xC8\xFD");  // 张三
  put(32, "\xC4\xD0");          // 男
  put(64, "\xBA\xBA");          // 汉
  put(96, "19900101");
  put(128, text::utf8ToGbk("北京市东城区景山前街4号"));
  put(384, "11010119900101123X");
  put(416, "20150601");
  put(448, "20350601");
  put(480, text::utf8ToGbk("北京市公安局东城分局"));
  // Writes n bytes, least significant first, so the expected layout is little-endian whatever the
  // host order.
  auto putLe = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) g[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Similarity and liveness are stored times 100; the unused colour score of -1 becomes -100.
  putLe(608, bitsOf(0.8567f * 100.0f), 4);
  putLe(612, bitsOf(-100.0f), 4);
  putLe(616, bitsOf(0.874f * 100.0f), 4);
  const std::uint16_t timeFields[] = {2024, 3, 2, 5, 14, 7, 9, 321};  // 2024-03-05 was a Tuesday
  for (int i = 0; i < 8; ++i) putLe(620 + 2 * i, timeFields[i], 2);
  // The result field: 1 for passed, two bytes at offset 636.
  putLe(636, 1, 2);
  EXPECT_EQ(b, g);
  EXPECT_EQ(floatBits(b.data() + 612), bitsOf(-100.0f)) << "colour liveness off";

  // And back.
  VerificationRecord d = VerificationRecord::decode(b.data());
  EXPECT_EQ(d.text(T::Name), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(d.text(T::Address), text::utf8ToGbk("北京市东城区景山前街4号"));
  EXPECT_EQ(d.time, r.time);
  EXPECT_EQ(d.similarity, r.similarity);
  EXPECT_EQ(d.result, 1);
}

TEST(RecordLayout, VerdictScores) {
  // Passed scores are held to 0 to 99.99: 1.0 and 0.99995 both store 99.99, and -0.1 stores 0.
  // Failed scores are only scaled, so 1.2 stores 120 and -20001 stores -2000100.
  struct Case {
    float similarity;
    bool passed;
    float stored;
  } cases[] = {
      {1.0f, true, 99.99f}, {0.99995f, true, 99.99f}, {-0.1f, true, 0.0f},
      {0.5f, false, 50.0f}, {-20001.0f, false, -2000100.0f}, {1.2f, false, 1.2f * 100.0f},
  };
  for (const auto& c : cases) {
    VerificationRecord r;
    r.setVerdict(c.similarity, -1.0f, -1.0f, c.passed);
    EXPECT_EQ(r.similarity, c.stored) << c.similarity;
    EXPECT_EQ(r.result, c.passed ? 1 : 0);
    // Colour liveness was given as -1.0, so -100 is the off value setVerdict writes.
    EXPECT_EQ(r.colourLiveness, -100.0f);
  }
}

TEST(RecordLayout, CutsTextsAtCharacterBoundaries) {
  std::string zhang = "\xD5\xC5";  // 张, two bytes
  struct Case {
    std::string in;
    std::size_t max;
    std::size_t kept;
  } cases[] = {
      {"a" + zhang + zhang, 4, 3},  // would split the second character
      {"ab" + zhang, 4, 4},
      {zhang + zhang, 3, 2},
      {"abc", 2, 2},
      {zhang, 1, 0},
  };
  // Each cut keeps whole characters: "a"+张+张 cut to 4 bytes stops at 3 rather than split the
  // second character, and one two-byte character with a limit of 1 leaves nothing.
  for (const auto& c : cases) EXPECT_EQ(cutGbk(c.in, c.max).size(), c.kept) << c.max;

  VerificationRecord r;
  std::string longName;
  longName += "a";
  // 'a' and 20 two-byte characters make 41 bytes, more than the 32-byte name field holds.
  for (int i = 0; i < 20; ++i) longName += zhang;  // 41 bytes
  r.setText(T::Name, longName);
  EXPECT_EQ(r.text(T::Name).size(), 31u);  // 'a' and 15 characters, with its terminator
  auto b = r.encode();
  EXPECT_EQ(b[31], 0);
}

TEST(RecordLayout, ShorterTextLeavesZerosAfterTerminator) {
  VerificationRecord r;
  r.setText(T::Name, text::utf8ToGbk("欧阳娜娜娜"));
  // The second, shorter name must clear the old bytes after its own terminator, so bytes 4 to 31
  // read as zero.
  r.setText(T::Name, text::utf8ToGbk("王五"));
  auto b = r.encode();
  for (std::size_t i = 4; i < 32; ++i) EXPECT_EQ(b[i], 0) << i;
  // A record read from a foreign writer with garbage after the terminator is
  // written back clean.
  b[10] = 'Z';
  // decode keeps text only up to the terminator, so re-encoding zeroes the stray byte.
  EXPECT_EQ(VerificationRecord::decode(b.data()).encode()[10], 0);
}

TEST(IdNumber, WellFormedOnlyNamesAFile) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {
      {"11010119900101123X", true}, {"11010119900101123x", true}, {"110101199001011234", true},
      {"1234", true},               {"", false},                  {"110101199001011234X", false},
      {"../../etc/passwd", false},  {"1101X1", false},            {"12 34", false},
  };
  // The root is never touched: cardPhotoPath only builds a path, which is empty when the ID is
  // refused.
  RecordStore store("/app");
  // Digits with an optional final X or x pass even when short. Empty input, 18 digits plus X, path
  // pieces, an inner X and spaces are refused.
  for (const auto& c : cases) {
    EXPECT_EQ(isWellFormedIdNumber(c.id), c.ok) << c.id;
    EXPECT_EQ(store.cardPhotoPath(c.id).empty(), !c.ok) << c.id;
  }
  // A well-formed ID names <root>/id_logs/ID_Photos/<id>.jpg.
  EXPECT_EQ(store.cardPhotoPath("1234X"), std::filesystem::path("/app/id_logs/ID_Photos/1234X.jpg"));
}

TEST(RecordDateTest, NextCrossesMonthsYearsAndLeapDays) {
  // next rolls over day, month and year and knows leap years; 29 February 2023 is not a valid
  // date.
  EXPECT_EQ((RecordDate{2024, 2, 28}.next()), (RecordDate{2024, 2, 29}));
  EXPECT_EQ((RecordDate{2023, 2, 28}.next()), (RecordDate{2023, 3, 1}));
  EXPECT_EQ((RecordDate{2023, 12, 31}.next()), (RecordDate{2024, 1, 1}));
  EXPECT_FALSE((RecordDate{2023, 2, 29}.valid()));
}

TEST_F(RecordsTest, FirstAppendCreatesDayThenGrowsBy640) {
  RecordStore store(dir_);
  auto r = sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0));
  ASSERT_TRUE(store.append(r));
  // The day folder and the day file are both named by the date as YYYY-MM-DD.
  auto file = dir_ / "id_logs/2024-03-05/2024-03-05.dat";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Each record adds exactly 640 bytes, with no file header.
  EXPECT_EQ(std::filesystem::file_size(file), 640u);
  ASSERT_TRUE(store.append(r));
  EXPECT_EQ(std::filesystem::file_size(file), 1280u);
  // Personal data: owner only.
  EXPECT_EQ(modeOf(dir_ / "id_logs"), 0700u);
  EXPECT_EQ(modeOf(dir_ / "id_logs/2024-03-05"), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(store.readDay({2024, 3, 5}).size(), 2u);
}

TEST_F(RecordsTest, TornFileReadsWholeRecordsAndNextAppendLandsOnBoundary) {
  RecordStore store(dir_);
  auto t = timeAt(2024, 3, 5, 9, 0, 0, 0);
  auto a = sampleRecord(t);
  a.setText(T::Name, "first");
  auto b = sampleRecord(t);
  b.setText(T::Name, "second");
  ASSERT_TRUE(store.append(a));
  ASSERT_TRUE(store.append(b));
  auto file = store.dayFile({2024, 3, 5});
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    // 20 extra bytes make 1300: two whole records and a tail too short for a third.
    out << std::string(20, '\x55');  // an interrupted write: 1300 bytes
  }
  ASSERT_EQ(std::filesystem::file_size(file), 1300u);
  EXPECT_EQ(store.readDay({2024, 3, 5}).size(), 2u);

  auto c = sampleRecord(t);
  c.setText(T::Name, "third");
  ASSERT_TRUE(store.append(c));
  // 1920 is three records. The tail was dropped first, so the third starts at 1280 instead of 1300
  // and reads back intact.
  EXPECT_EQ(std::filesystem::file_size(file), 1920u);
  auto day = store.readDay({2024, 3, 5});
  ASSERT_EQ(day.size(), 3u);
  EXPECT_EQ(day[0].text(T::Name), "first");
  EXPECT_EQ(day[1].text(T::Name), "second");
  EXPECT_EQ(day[2].text(T::Name), "third");
}

TEST_F(RecordsTest, VerificationJustBeforeMidnightStaysInItsDay) {
  RecordStore store(dir_);
  auto t = timeAt(2024, 3, 5, 23, 59, 59, 990);
  // The name is the date and time down to seconds, then the milliseconds as four digits (0990). It
  // sits in the day folder, which prepareLivePicture creates.
  auto live = store.prepareLivePicture(t);
  EXPECT_EQ(live, dir_ / "id_logs/2024-03-05/202403052359590990.jpg");
  EXPECT_TRUE(std::filesystem::is_directory(live.parent_path()));
  // The verdict comes after midnight; the record keeps the time taken at the start.
  ASSERT_TRUE(store.append(sampleRecord(t)));
  EXPECT_EQ(store.readDay({2024, 3, 5}).size(), 1u);
  // Nothing is filed under the next day, not even a folder.
  EXPECT_TRUE(store.readDay({2024, 3, 6}).empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "id_logs/2024-03-06"));
}

TEST_F(RecordsTest, MissingOrUnwritableDay) {
  RecordStore store(dir_);
  std::vector<VerificationRecord> out;
  // A day with no file reads as success with no records.
  EXPECT_TRUE(store.readDay({2024, 1, 1}, out));
  EXPECT_TRUE(out.empty());
  // A day "file" that is a folder cannot be opened for writing: the record is refused.
  std::filesystem::create_directories(store.dayFile({2024, 1, 2}));
  EXPECT_FALSE(store.append(sampleRecord(timeAt(2024, 1, 2, 8, 0, 0, 0))));
}

TEST_F(RecordsTest, AppendNeverWritesThroughALink) {
  RecordStore store(dir_);
  auto elsewhere = dir_ / "elsewhere";
  std::ofstream(elsewhere) << "keep";
  std::filesystem::create_directories(store.dayFolder({2024, 1, 2}));
  // The day file is a link to another file; append must fail rather than write through it.
  std::filesystem::create_symlink(elsewhere, store.dayFile({2024, 1, 2}));
  EXPECT_FALSE(store.append(sampleRecord(timeAt(2024, 1, 2, 8, 0, 0, 0))));
  // elsewhere still holds its 4 bytes.
  EXPECT_EQ(std::filesystem::file_size(elsewhere), 4u);
}

TEST_F(RecordsTest, DeleteDayRemovesEverythingAndLeavesEmptyFolder) {
  RecordStore store(dir_);
  auto t = timeAt(2024, 3, 5, 9, 0, 0, 0);
  ASSERT_TRUE(store.append(sampleRecord(t)));
  auto day = store.dayFolder({2024, 3, 5});
  std::filesystem::create_directories(day / "sub/deeper");
  std::ofstream(day / "sub/deeper/x.jpg") << "x";
  // A live picture and a nested subfolder inside the day folder must go with it.
  std::ofstream(day / "202403050900000000.jpg") << "live";
  // A link inside the day is removed, its target is not.
  auto outside = dir_ / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  std::filesystem::create_directory_symlink(outside, day / "link");
  // Other days and the photo cache stay.
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 6, 9, 0, 0, 0))));

  // Two records now fall on 5 March, so deleteDay should report 2.
  ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 30, 0, 0))));

  EXPECT_EQ(store.deleteDay({2024, 3, 5}), 2u) << "the count of records removed";
  // The day folder itself stays, emptied.
  EXPECT_TRUE(std::filesystem::is_directory(day));
  EXPECT_TRUE(std::filesystem::is_empty(day));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
  EXPECT_EQ(store.readDay({2024, 3, 6}).size(), 1u);
  EXPECT_TRUE(store.readDay({2024, 3, 5}).empty());
  // A day that had no folder gets none.
  EXPECT_EQ(store.deleteDay({2024, 3, 7}), 0u);
  EXPECT_FALSE(std::filesystem::exists(store.dayFolder({2024, 3, 7})));
}

TEST_F(RecordsTest, FindsTheFullRecordOfAListedOne) {
  RecordStore store(dir_);
  const auto t = timeAt(2024, 3, 5, 9, 0, 0, 0);
  // Two records share one time and differ only in ID, so findRecord has to match on both.
  ASSERT_TRUE(store.append(sampleRecord(t, "甲", "110101200001011234")));
  ASSERT_TRUE(store.append(sampleRecord(t, "乙")));
  VerificationRecord r;
  ASSERT_TRUE(store.findRecord(t, "11010119900101123X", r));
  EXPECT_EQ(text::gbkToUtf8(r.text(VerificationRecord::Text::Name)), "乙");
  EXPECT_EQ(text::gbkToUtf8(r.text(VerificationRecord::Text::Address)), "北京市东城区景山前街4号");
  // A time 1 ms off, or an ID missing its last character, finds nothing: both keys must match
  // exactly.
  EXPECT_FALSE(store.findRecord(timeAt(2024, 3, 5, 9, 0, 0, 1), "11010119900101123X", r));
  EXPECT_FALSE(store.findRecord(t, "11010119900101123", r));
}

TEST_F(RecordsTest, CachesCardPhotoAsJpeg) {
  RecordStore store(dir_);
  auto bmp = dir_ / "zp.bmp";
  // OpenCV keeps channels as BGR, so 200 is the value read back at index 2 below.
  cv::Mat photo(126, 102, CV_8UC3, cv::Scalar(40, 90, 200));
  ASSERT_TRUE(cv::imwrite(bmp.string(), photo));

  EXPECT_FALSE(store.cacheCardPhoto("", bmp));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "id_logs")) << "an empty ID number does nothing";
  EXPECT_FALSE(store.cacheCardPhoto("../../evil", bmp));

  ASSERT_TRUE(store.cacheCardPhoto("11010119900101123X", bmp));
  auto jpg = dir_ / "id_logs/ID_Photos/11010119900101123X.jpg";
  cv::Mat back = cv::imread(jpg.string());
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.cols, 102);
  EXPECT_EQ(back.rows, 126);
  // JPEG is lossy, so the channel is compared within 6.
  EXPECT_NEAR(back.at<cv::Vec3b>(60, 50)[2], 200, 6);
  EXPECT_EQ(modeOf(jpg), 0600u);
  EXPECT_EQ(modeOf(dir_ / "id_logs/ID_Photos"), 0700u);

  // A photo that cannot be loaded leaves the cache as it was.
  auto before = std::filesystem::file_size(jpg);
  // Non-image bytes make the next load fail.
  std::ofstream(bmp, std::ios::trunc) << "not a picture";
  EXPECT_FALSE(store.cacheCardPhoto("11010119900101123X", bmp));
  EXPECT_EQ(std::filesystem::file_size(jpg), before);
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(jpg.parent_path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

}  // namespace
}  // namespace zq::records
