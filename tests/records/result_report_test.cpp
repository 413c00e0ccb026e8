/*
 * Checks the pure layout side of the result report, without painting: dottedDate's formatting, the
 * ordered texts and pixel rectangles from reportTexts, the picture targets from reportPictures,
 * and the path reportPath builds, including how awkward characters in names and ids are replaced.
 */
#include "app/records/result_report.h"

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace zq::records {
namespace {

using test::timeAt;

// The birth day 07 differs from the month 01, so the order of texts 5 and 6 is checked; the
// validity end is the GBK long-term marker padded with spaces.
app::IdCardInfo reportCard() {
  app::IdCardInfo c = test::sampleCard();
  c.birthDate = "19900107";
  c.idNumber = "11010119900107123X";
  c.validEnd = text::utf8ToGbk("长期") + "      ";
  return c;
}

// dottedDate joins pieces of 4, 2 and 2 characters with dots; short input gives empty pieces, e.g.
// "20150" gives "2015", "0" and "", so "2015.0.".
TEST(ReportLayout, DottedDates) {
  EXPECT_EQ(dottedDate("20150601"), "2015.06.01");
  EXPECT_EQ(dottedDate("2015"), "2015..");
  EXPECT_EQ(dottedDate("20150"), "2015.0.");
  EXPECT_EQ(dottedDate(""), "..");
}

TEST(ReportLayout, TextsInOrderAndRectangles) {
  auto texts = reportTexts(reportCard(), timeAt(2024, 3, 5, 14, 7, 9, 0));
  ASSERT_EQ(texts.size(), 13u);
  EXPECT_EQ(texts[0].utf8, "张三");
  // PixelRect holds left, top, right and bottom.
  EXPECT_EQ(texts[0].rect, (PixelRect{289, 402, 877, 567}));
  EXPECT_EQ(texts[2].utf8, "2024-03-05 14:07:09");
  EXPECT_EQ(texts[4].utf8, "1990");
  EXPECT_EQ(texts[5].utf8, "01");
  EXPECT_EQ(texts[6].utf8, "07");
  EXPECT_TRUE(texts[7].wrap);
  EXPECT_EQ(texts[7].rect, (PixelRect{289, 732, 464, 799}));
  // The padding is dropped and the GBK marker comes back as UTF-8.
  EXPECT_EQ(texts[11].utf8, "2015.06.01-长期");  // the long-term marker stays readable
  EXPECT_EQ(texts[12].font, ReportFont::Number);
  EXPECT_EQ(texts[12].utf8, "11010119900107123X");
  auto pics = reportPictures();
  ASSERT_EQ(pics.size(), 3u);
  EXPECT_EQ(pics[0].target, (PixelRect{371, 975, 528, 1170}));
  EXPECT_EQ(pics[1].target, (PixelRect{467, 627, 598, 789}));
  EXPECT_EQ(pics[2].picture, ReportPicture::LivePhoto);
}

TEST(ReportName, LandsInResultFolder) {
  RecordStore store("/app");
  auto t = timeAt(2024, 3, 5, 14, 7, 9, 0);
  EXPECT_EQ(reportPath(store, text::utf8ToGbk("张三"), "11010119900107123X", t),
            std::filesystem::path("/app/id_logs/ID_Result/张三11010119900107123X_20240305140709.jpg"));
  struct Case {
    std::string name, id, file;
  } cases[] = {
      {"../../x", "1", "_._.._x1"},
      {".hidden", "", "_hidden"},
      {"a\nb", "1/2", "a_b1_2"},
      {std::string("a\0b", 3), "", "a_b"},
  };
  for (const auto& c : cases) {
    auto p = reportPath(store, c.name, c.id, t);
    // For each case the file stays directly in ID_Result.
    EXPECT_EQ(p.parent_path(), std::filesystem::path("/app/id_logs/ID_Result")) << c.file;
    EXPECT_EQ(p.filename().string(), c.file + "_20240305140709.jpg");
  }
}

}  // namespace
}  // namespace zq::records
