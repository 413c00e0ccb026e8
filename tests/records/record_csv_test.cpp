/*
 * Checks the CSV export: csvCell quotes cells holding commas, quotes or line breaks, puts an
 * apostrophe before a leading formula character and a tab before an 18-digit number.
 * writeRecordsCsv writes a byte-order mark, a header and one CRLF-ended line per record, built
 * with that cell rule and the score texts.
 */
#include "app/records/record_csv.h"

#include <gtest/gtest.h>

#include <fstream>

#include "records_fixture.h"

namespace zq::records {
namespace {

using test::RecordsTest;
using test::sampleRecord;
using test::timeAt;

TEST(CsvCell, QuotingAndFormulaGuard) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"张三", "张三"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"-100.00", "-100.00"},  // a plain number stays a number
      {"91.00", "91.00"},
      {"110101199001011234", "\t110101199001011234"},  // kept from rounding
      {"11010119900101123X", "11010119900101123X"},
      {"19900101", "19900101"},
      {"a=b", "a=b"},
  };
  // Plain numbers such as -100.00 are not guarded though they start with '-'. "\r=1" gets both the
  // apostrophe and quotes because it holds a carriage return.
  for (const auto& c : cases) EXPECT_EQ(csvCell(c.in), c.out) << c.in;
}

TEST_F(RecordsTest, ExportWritesBomHeaderAndOneLinePerRecord) {
  auto passed = sampleRecord(timeAt(2024, 3, 5, 9, 8, 7, 6), "张三");
  auto failed = sampleRecord(timeAt(2024, 3, 5, 10, 0, 0, 0), "=cmd|' /C calc'!A0", "110101200001011234", false);
  // setVerdict stores -20001 as -2000100, which prints as a message in the similarity column; a
  // liveness of -1 prints as off.
  failed.setVerdict(-20001.0f, -1.0f, -1.0f, false);
  const std::vector<ListedRecord> list{ListedRecord::of(passed), ListedRecord::of(failed)};

  const auto out = dir_ / "export.csv";
  // Earlier content shows that the export replaces the file rather than appending to it.
  std::ofstream(out) << "older content";
  std::error_code ec;
  ASSERT_TRUE(writeRecordsCsv(out, list, ec)) << ec.message();
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The seconds are kept and the 6 ms dropped; the 18-digit ID gets the tab and the formula-like
  // name gets the apostrophe.
  EXPECT_EQ(bytes,
            "\xEF\xBB\xBF"
            "姓名,性别,出生,身份号码,有效期,验证时间,验证结果,相似度,原图活体分数,红外活体分数\r\n"
            "张三,男,19900101,11010119900101123X,20150601-20350601,2024-03-05 09:08:07,验证成功,91.00,未开启,87.40\r\n"
            "'=cmd|' /C calc'!A0,男,19900101,\t110101200001011234,20150601-20350601,2024-03-05 10:00:00,验证失败,"
            "视频未检测到人脸,未开启,未开启\r\n");
  EXPECT_EQ(modeOf(out), 0600u) << "personal data";

  // A folder that is not there: the cause is told, nothing is made.
  EXPECT_FALSE(writeRecordsCsv(dir_ / "missing/export.csv", list, ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace zq::records
