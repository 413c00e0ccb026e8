/*
 * Tests the query layer over a RecordStore: checks on searched ID numbers, the texts shown for
 * scores, date-range listing, result filters, name and ID search, GBK substring matching and the
 * detail texts of one listed record. QueryTest seeds four records over three days and compares the
 * listed names after converting them from GBK to UTF-8. runQuery lists the same with search on or
 * off, but only a search reports an empty result or a reversed range as a message.
 */
#include "app/records/record_query.h"

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace zq::records {
namespace {

using T = VerificationRecord::Text;
using test::RecordsTest;
using test::sampleRecord;
using test::timeAt;

// Twenty characters is TooLong even when they are not digits, so length is judged before content.
// Otherwise the last character must be a digit, X or x, and the others digits; 16 to 19 digits
// pass.
TEST(SearchId, ValidationTable) {
  struct Case {
    const char* id;
    IdCheck check;
  } cases[] = {
      {"1101011990010112", IdCheck::Ok},              // 16 digits: accepted, finds nothing
      {"1101011990010112345", IdCheck::Ok},           // 19 digits: accepted
      {"11010119900101123456", IdCheck::TooLong},     // 20 characters
      {"11010119900101123Y", IdCheck::BadLast},       // 17 digits and Y
      {"1101011990A101123X", IdCheck::BadCharacter},  // a letter inside
      {"11010119900101123x", IdCheck::Ok},
      {"张", IdCheck::BadLast},
      {"1张2", IdCheck::BadCharacter},
      {"一二三四五六七八九十一二三四五六七八九十", IdCheck::TooLong},  // 20 characters, 60 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(checkSearchId(c.id), c.check) << c.id;
  EXPECT_EQ(idCheckMessage(IdCheck::TooLong), "身份证号长度有误！！！");
  EXPECT_EQ(idCheckMessage(IdCheck::BadCharacter), "身份证号有误！！！");
  EXPECT_EQ(idCheckMessage(IdCheck::BadLast), "身份证号末位有误！！！");
}

// The second argument marks a score that can be switched off: -100 then reads as off, and
// otherwise prints with two decimals like any other value. The negative codes map to fixed
// messages either way.
TEST(ScoreText, CodesOffAndValues) {
  EXPECT_EQ(scoreText(-1000100.0f, false), "加载证件照失败");
  EXPECT_EQ(scoreText(-1000200.0f, true), "未检测到证件照人脸");
  EXPECT_EQ(scoreText(-1000300.0f, false), "证件照人脸特征提取失败");
  EXPECT_EQ(scoreText(-2000100.0f, false), "视频未检测到人脸");
  EXPECT_EQ(scoreText(-2000200.0f, false), "视频人脸特征提取失败");
  EXPECT_EQ(scoreText(-100.0f, true), "未开启");
  EXPECT_EQ(scoreText(-100.0f, false), "-100.00");
  EXPECT_EQ(scoreText(99.99f, false), "99.99");
  EXPECT_EQ(scoreText(87.4f, true), "87.40");
}

class QueryTest : public RecordsTest {
 protected:
  // 丙 is the only failed record and the only one with a different ID, so both filter and ID cases
  // can single it out.
  void SetUp() override {
    RecordsTest::SetUp();
    // Three days; the middle one has a failed record of another holder.
    ASSERT_TRUE(store().append(sampleRecord(timeAt(2024, 3, 4, 8, 0, 0, 0), "甲")));
    ASSERT_TRUE(store().append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0), "乙")));
    ASSERT_TRUE(store().append(sampleRecord(timeAt(2024, 3, 5, 10, 0, 0, 0), "丙", "110101200001011234", false)));
    ASSERT_TRUE(store().append(sampleRecord(timeAt(2024, 3, 6, 11, 0, 0, 0), "丁")));
  }
  RecordStore store() const { return RecordStore(dir_); }
  std::vector<std::string> names(const QueryResult& q) const {
    std::vector<std::string> out;
    // Stored names are GBK, so they are converted before they are compared with the UTF-8
    // literals.
    for (const auto& r : q.records) out.push_back(text::gbkToUtf8(r.text(T::Name)));
    return out;
  }
  // Every other field keeps its default, which lists newest first with no filter and no search.
  QueryRequest range(RecordDate a, RecordDate b) const {
    QueryRequest q;
    q.start = a;
    q.end = b;
    return q;
  }
};

TEST_F(QueryTest, OrderAndSingleDay) {
  auto q = range({2024, 3, 4}, {2024, 3, 6});
  // Both end days are included, and 6 March comes first under the default order.
  EXPECT_EQ(names(runQuery(store(), q)), (std::vector<std::string>{"丁", "丙", "乙", "甲"}));
  q.newestFirst = false;
  EXPECT_EQ(names(runQuery(store(), q)), (std::vector<std::string>{"甲", "乙", "丙", "丁"}));
  q = range({2024, 3, 5}, {2024, 3, 5});
  // On 5 March the 10:00 record comes before the 09:00 one.
  EXPECT_EQ(names(runQuery(store(), q)), (std::vector<std::string>{"丙", "乙"}));
}

TEST_F(QueryTest, Filters) {
  auto q = range({2024, 3, 1}, {2024, 3, 31});
  q.filter = ResultFilter::Failed;
  EXPECT_EQ(names(runQuery(store(), q)), (std::vector<std::string>{"丙"}));
  q.filter = ResultFilter::Passed;
  // Passed matches the three records of the other holder.
  EXPECT_EQ(runQuery(store(), q).records.size(), 3u);
}

TEST_F(QueryTest, SearchByNameAndIdPart) {
  struct Case {
    const char* name;
    const char* id;
    ResultFilter filter;
    std::vector<std::string> found;
    const char* message;  // "" for none
  } cases[] = {
      {"乙", "", ResultFilter::All, {"乙"}, ""},
      {" 丙 ", "", ResultFilter::All, {"丙"}, ""},                          // blanks around are dropped
      {"", "0101123x", ResultFilter::All, {"丁", "乙", "甲"}, ""},          // a part, lower-case x
      {"", "11010119900101123X", ResultFilter::All, {"丁", "乙", "甲"}, ""},  // the whole number
      {"", "1101011990010112", ResultFilter::All, {"丁", "乙", "甲"}, ""},    // 16 digits: a part
      {"", "20000101", ResultFilter::All, {"丙"}, ""},
      {"丙", "1234", ResultFilter::All, {"丙"}, ""},                        // both must match
      {"甲", "1234", ResultFilter::All, {}, kNoMatchMessage},
      {"", "123X", ResultFilter::Failed, {}, kNoMatchMessage},
      {"张", "", ResultFilter::All, {}, kNoMatchMessage},
      {"\xF0\x9F\x98\x80", "", ResultFilter::All, {}, kNoMatchMessage},  // not a GBK character
      {"", "1101011990010112345", ResultFilter::All, {}, kNoMatchMessage},  // 19 digits: accepted
      {"", "11010119900101123456", ResultFilter::All, {}, "身份证号长度有误！！！"},
      {"", "11010119900101123Y", ResultFilter::All, {}, "身份证号末位有误！！！"},
      {"", "1101011990A1", ResultFilter::All, {}, "身份证号有误！！！"},
  };
  for (const auto& c : cases) {
    auto q = range({2024, 3, 1}, {2024, 3, 31});
    q.search = true;
    q.name = c.name;
    q.id = c.id;
    q.filter = c.filter;
    const auto r = runQuery(store(), q);
    EXPECT_EQ(names(r), c.found) << c.name << "|" << c.id;
    EXPECT_EQ(r.message, c.message) << c.name << "|" << c.id;
    // The quiet query lists the same and only reports a refused request.
    q.search = false;
    const auto quiet = runQuery(store(), q);
    EXPECT_EQ(names(quiet), c.found) << c.name << "|" << c.id;
    // kNoMatchMessage is the only message the quiet query drops; ID refusals stay because the
    // request itself is invalid.
    EXPECT_EQ(quiet.message, c.message == std::string(kNoMatchMessage) ? "" : c.message) << c.name << "|" << c.id;
  }
}

TEST(SearchText, GbkMatchesWholeCharactersOnly) {
  const std::string hay = text::utf8ToGbk("中文Anna");
  EXPECT_TRUE(containsGbk(hay, text::utf8ToGbk("文")));
  EXPECT_TRUE(containsGbk(hay, "aNN"));  // ASCII letters in either case
  EXPECT_TRUE(containsGbk(hay, ""));
  // The trail byte of 中 and the lead byte of 文 form a character of their own.
  EXPECT_FALSE(containsGbk(hay, hay.substr(1, 2)));
  EXPECT_FALSE(containsGbk(hay, text::utf8ToGbk("中文Annab")));
  // A non-empty needle is never found in an empty haystack.
  EXPECT_FALSE(containsGbk("", "a"));
}

TEST_F(QueryTest, StartAfterEnd) {
  // A start after the end is no error for the quiet query, just an empty list.
  auto q = range({2024, 3, 6}, {2024, 3, 5});
  auto quiet = runQuery(store(), q);
  EXPECT_TRUE(quiet.records.empty());
  EXPECT_TRUE(quiet.message.empty());
  q.search = true;
  auto search = runQuery(store(), q);
  EXPECT_TRUE(search.records.empty());
  EXPECT_EQ(search.message, "开始时间不能大于结束时间！");
}

TEST_F(QueryTest, DetailsTexts) {
  auto r = sampleRecord(timeAt(2024, 3, 5, 9, 8, 7, 6));
  // -20001 is stored as the code -2000100, shown as a message; -1 colour liveness shows as off;
  // 0.5 becomes 50.00.
  r.setVerdict(-20001.0f, -1.0f, 0.5f, false);
  auto d = detailsOf(ListedRecord::of(r));
  EXPECT_EQ(d.name, "张三");
  EXPECT_EQ(d.sex, "男");
  EXPECT_EQ(d.birthDate, "19900101");
  EXPECT_EQ(d.idNumber, "11010119900101123X");
  EXPECT_EQ(d.validity, "20150601-20350601");
  // Milliseconds are left out of the shown time.
  EXPECT_EQ(d.time, "2024-03-05 09:08:07");
  EXPECT_EQ(d.similarity, "视频未检测到人脸");
  EXPECT_EQ(d.colourLiveness, "未开启");
  EXPECT_EQ(d.infraredLiveness, "50.00");
  EXPECT_EQ(resultText(ListedRecord::of(r)), "验证失败");
}

}  // namespace
}  // namespace zq::records
