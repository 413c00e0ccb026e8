// PDF assembly: the page list, the page files' folder and the written
// document, checked with qpdf and poppler's pdfinfo/pdfimages.
#include <sys/stat.h>

#include <filesystem>

#include "jpeg_fixture.h"
#include "sdk/core/jpeg_info.h"
#include "sdk/core/pdf_pages.h"
#include "sdk_fixture.h"

namespace zq::test {
namespace {

namespace fsys = std::filesystem;

// Density in dots per cm is multiplied by 2.54, so 40 becomes 101.6 and EXIF 100 becomes 254. No
// unit, or no density at all, falls back to 72 dpi.
TEST(JpegInfoTest, SizeAndDensityFromTheHeaders) {
  const auto plain = makeJpeg(40, 30, 1, 72, false);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    double dpi;
  } cases[] = {
      {"JFIF dots per inch", makeJpeg(40, 30, 1, 300), 300},
      {"JFIF dots per cm", makeJpeg(40, 30, 2, 40), 101.6},
      {"JFIF aspect ratio only", makeJpeg(40, 30, 0, 1), 72},
      {"no density at all", plain, 72},
      {"EXIF inch, little-endian", withExifDensity(plain, 150, 2, false), 150},
      {"EXIF cm, big-endian", withExifDensity(plain, 100, 3, true), 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sdk::JpegInfo info;
    ASSERT_TRUE(sdk::readJpegInfo(c.bytes, info));
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 30);
    EXPECT_DOUBLE_EQ(info.xDpi, c.dpi);
    EXPECT_DOUBLE_EQ(info.yDpi, c.dpi);
  }
  sdk::JpegInfo info;
  // A bitmap header and a JPEG cut after 20 bytes are both refused.
  const std::vector<uint8_t> notJpeg = {'B', 'M', 0, 0, 0, 0};
  EXPECT_FALSE(sdk::readJpegInfo(notJpeg, info));
  const std::vector<uint8_t> cut(plain.begin(), plain.begin() + 20);
  EXPECT_FALSE(sdk::readJpegInfo(cut, info));
}

// n counts from the end of the list: 1 removes "c", 2 removes "b", 3 removes "a". 4 and 5 are past
// the start and change nothing, and 0 empties the list.
TEST(PdfPagesTest, DroppingPagesCountsFromTheEnd) {
  struct Case {
    unsigned n;
    std::vector<std::string> left;
  } cases[] = {
      {1, {"a", "b"}}, {3, {"b", "c"}}, {2, {"a", "c"}}, {4, {"a", "b", "c"}}, {5, {"a", "b", "c"}},
      {0, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pages = {"a", "b", "c"};
    sdk::dropPdfPages(pages, c.n);
    EXPECT_EQ(pages, c.left) << "n = " << c.n;
  }
}

class PdfTest : public SdkTest {
 protected:
  // The whole fixture is skipped without qpdf, pdfinfo and pdfimages.
  void SetUp() override {
    SdkTest::SetUp();
    if (!havePdfTools()) GTEST_SKIP() << "qpdf and poppler-utils are needed (scripts/install-deps)";
  }
  // Writes the JPEG into the test folder and returns its path for the page list.
  std::string page(const std::string& name, const std::vector<uint8_t>& jpeg) {
    const std::string path = (dir_ / name).string();
    writeBytes(path, jpeg);
    return path;
  }
  std::string target(const std::string& name = "out.pdf") { return (dir_ / name).string(); }

  /// pdfinfo's text, after qpdf --check found the file sound.
  std::string checkedInfo(const std::string& pdf) {
    // A failed check is recorded, but pdfinfo's text is still returned so the field checks can
    // run.
    const auto check = runCommand("qpdf --check '" + pdf + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    // Page sizes come with a page range, which pdfinfo refuses for a document without pages.
    return runCommand("pdfinfo '" + pdf + "'; pdfinfo -f 1 -l 99 '" + pdf + "'").out;
  }
  static std::string field(const std::string& info, const std::string& key) {
    return infoField(info, key);
  }
};

TEST_F(PdfTest, WritesTheListedPagesInOrderAndKeepsDroppedFiles) {
  auto& pages = state().pdfPageList;
  ASSERT_EQ(BeginPDF(), 1);
  pages = {page("pdf0.jpg", makeJpeg(320, 240)), page("pdf1.jpg", makeJpeg(144, 288, 1, 144)),
           page("pdf2.jpg", makeJpeg(100, 100))};
  state().pdfPageCounter = 3;
  // The counter of 3 makes page 1 from the end, pdf2.jpg, the one removed; the call still returns
  // 0.
  EXPECT_EQ(DelPicturePDF(1), 0);
  ASSERT_EQ(EndPDF(target().c_str()), 1);

  const std::string info = checkedInfo(target());
  EXPECT_EQ(field(info, "Creator"), "vorn");
  EXPECT_EQ(field(info, "Author"), "vorn");
  EXPECT_EQ(field(info, "Title"), "pdf");
  EXPECT_EQ(field(info, "Pages"), "2");
  EXPECT_EQ(field(info, "Page    1 size"), "320 x 240 pts");
  // Page size is pixels × 72 / dpi: 144 × 288 at 144 dpi becomes 72 × 144 points.
  EXPECT_EQ(field(info, "Page    2 size"), "72 x 144 pts");
  // Both pictures embedded as JPEG, untouched: pdfimages lists them as "jpeg".
  const auto images = runCommand("pdfimages -list '" + target() + "'").out;
  // pdfimages -list prints two header lines, then one line per image.
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 2) << images;
  EXPECT_NE(images.find(" 320   240  rgb     3   8  jpeg"), std::string::npos) << images;
  EXPECT_NE(images.find(" 144   288  rgb     3   8  jpeg"), std::string::npos) << images;

  // The removed page's file stays on disk. EndPDF resets the counter to 0 but keeps the list, so
  // the same pages can be written again.
  EXPECT_TRUE(fsys::exists(dir_ / "pdf2.jpg"));
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_EQ(state().pdfPageCounter, 0);
  // The same collection can be written again.
  EXPECT_EQ(EndPDF(target("again.pdf").c_str()), 1);
}

TEST_F(PdfTest, PageSizeIsThePictureAtItsStoredResolution) {
  const auto plain = makeJpeg(720, 360, 1, 72, false);
  state().pdfPageList = {page("a4.jpg", makeJpeg(2480, 3508, 1, 300)),
                         page("exif.jpg", withExifDensity(plain, 144, 2, true)),
                         page("none.jpg", plain), page("cm.jpg", makeJpeg(254, 127, 2, 100))};
  ASSERT_EQ(EndPDF(target().c_str()), 1);
  const std::string info = checkedInfo(target());
  // At 300 dpi, 2480 × 72 / 300 = 595.2 and 3508 × 72 / 300 = 841.92. EXIF 144 dpi halves 720 ×
  // 360, a JPEG with no density is read at 72 dpi, and 100 dots per cm is 254 dpi, so 254 × 127
  // becomes 72 × 36.
  EXPECT_EQ(field(info, "Page    1 size"), "595.2 x 841.92 pts (A4)");
  EXPECT_EQ(field(info, "Page    2 size"), "360 x 180 pts");
  EXPECT_EQ(field(info, "Page    3 size"), "720 x 360 pts");
  EXPECT_EQ(field(info, "Page    4 size"), "72 x 36 pts");
}

TEST_F(PdfTest, NoPageToWriteGivesNoDocument) {
  // Readers refuse a document without pages: nothing is written, and a file
  // already at the name stays.
  writeBytes(target(), {'o', 'l', 'd'});
  ASSERT_EQ(BeginPDF(), 1);
  // Both an empty list and a list whose only file is missing return 0.
  EXPECT_EQ(EndPDF(target().c_str()), 0);
  state().pdfPageList = {(dir_ / "gone.jpg").string()};
  EXPECT_EQ(EndPDF(target().c_str()), 0);
  EXPECT_EQ(fsys::file_size(target()), 3u);
}

TEST_F(PdfTest, UnreadablePagesAreSkippedAndReported) {
  sdk::setErrorBoxEnabled(true);
  const std::string good = page("pdf0.jpg", makeJpeg(64, 48));
  const std::string damaged = page("pdf2.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
  const std::string linked = (dir_ / "pdf3.jpg").string();
  fsys::create_symlink(good, linked);
  // Of the five entries, the missing pdf1, the damaged pdf2 and the link pdf3 are skipped, even
  // though the link points at a good page. That leaves two pages and one message for each skipped
  // page, in list order.
  state().pdfPageList = {good, (dir_ / "pdf1.jpg").string(), damaged, linked,
                         page("pdf4.jpg", makeJpeg(32, 32))};
  ASSERT_EQ(EndPDF(target().c_str()), 1);
  const std::string info = checkedInfo(target());
  EXPECT_EQ(field(info, "Pages"), "2");
  EXPECT_EQ(field(info, "Page    2 size"), "32 x 32 pts");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[0].find("pdf1.jpg"), std::string::npos);
  EXPECT_NE(messages[1].find("pdf2.jpg"), std::string::npos);
  EXPECT_NE(messages[2].find("pdf3.jpg"), std::string::npos);
}

TEST_F(PdfTest, RefusedWhileRecordingExceptDroppingPages) {
  state().pdfPageList = {page("pdf0.jpg", makeJpeg(16, 16)), page("pdf1.jpg", makeJpeg(16, 16))};
  state().pdfPageCounter = 2;
  // Recording states 1 and 2 both refuse BeginPDF and EndPDF, leaving the list and counter as they
  // were.
  for (int recording : {1, 2}) {
    state().recordingState = recording;
    EXPECT_EQ(BeginPDF(), 0);
    EXPECT_EQ(EndPDF(target().c_str()), 0);
    EXPECT_EQ(state().pdfPageList.size(), 2u);
    EXPECT_EQ(state().pdfPageCounter, 2);
    EXPECT_FALSE(fsys::exists(target()));
  }
  // Removing a page still works while recording; it drops the last entry.
  EXPECT_EQ(DelPicturePDF(1), 0);
  EXPECT_EQ(state().pdfPageList.size(), 1u);
  state().recordingState = 0;
}

TEST_F(PdfTest, FailedWriteLeavesNothingAndKeepsTheList) {
  state().pdfPageList = {page("pdf0.jpg", makeJpeg(16, 16))};
  // A target inside a folder that does not exist fails and leaves the list intact.
  EXPECT_EQ(EndPDF((dir_ / "missing" / "out.pdf").c_str()), 0);
  // A folder at the name cannot be replaced: it stays, with no stray file beside it.
  fsys::create_directory(dir_ / "taken.pdf");
  EXPECT_EQ(EndPDF(target("taken.pdf").c_str()), 0);
  EXPECT_TRUE(fsys::is_directory(dir_ / "taken.pdf"));
  int entries = 0;
  // The log file is not counted. A count of exactly 2 shows no temporary file was left behind by
  // the failed write.
  for (const auto& e : fsys::directory_iterator(dir_)) entries += e.path().filename() != "zq.log";
  EXPECT_EQ(entries, 2);  // pdf0.jpg and taken.pdf
  EXPECT_EQ(state().pdfPageList.size(), 1u);
  // An empty target path returns 0.
  EXPECT_EQ(EndPDF(""), 0);
}

TEST_F(PdfTest, LinkAtTheTargetIsReplacedNotFollowed) {
  const std::string victim = (dir_ / "victim.txt").string();
  writeBytes(victim, {'k', 'e', 'e', 'p'});
  fsys::create_symlink(victim, target());
  state().pdfPageList = {page("pdf0.jpg", makeJpeg(16, 16))};
  // The link is replaced by a regular PDF, and the 4-byte file it pointed at is left unchanged.
  ASSERT_EQ(EndPDF(target().c_str()), 1);
  EXPECT_EQ(fsys::file_size(victim), 4u);
  EXPECT_FALSE(fsys::is_symlink(target()));
  EXPECT_EQ(field(checkedInfo(target()), "Pages"), "1");
}

TEST_F(PdfTest, PageFolderWithoutATemporaryFolderIsPrivate) {
  const fsys::path runtime = dir_ / "runtime";
  fsys::create_directory(runtime);
  const fsys::path tmp = dir_ / "tmp";
  fsys::create_directory(tmp);
  const char* oldRuntime = ::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  struct Case {
    mode_t runtimeMode;
    fsys::path expectedBase;
  } cases[] = {{0700, runtime}, {0755, tmp}};  // a runtime folder others can enter is not used
  for (const auto& c : cases) {
    ::chmod(runtime.c_str(), c.runtimeMode);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The state is reset so each case makes its page folder afresh from the variables just set.
    sdk::SdkState::resetForTesting(platform);
    const std::string folder = sdk::pdfPageFolder(state());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fsys::path(folder).parent_path(), c.expectedBase);
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call returns the folder made by the first instead of making another.
    EXPECT_EQ(sdk::pdfPageFolder(state()), folder);  // made once
    // Page names are the folder, then "pdf", the number and ".jpg".
    EXPECT_EQ(sdk::pdfPageName(folder, 12), folder + "/pdf12.jpg");
  }
  ::unsetenv("TMPDIR");
  if (oldRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  // A set temporary folder is used as it is.
  SetTempDir("/some/folder");
  // Once a folder is set with SetTempDir, it is returned as it is, without being created or
  // checked.
  EXPECT_EQ(sdk::pdfPageFolder(state()), "/some/folder");
}

}  // namespace
}  // namespace zq::test
