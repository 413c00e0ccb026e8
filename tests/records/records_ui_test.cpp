// The Qt half: the report painter in pixels, and the record browser driven
// through its controls (offscreen).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QHeaderView>
#include <QPrinter>
#include <QPushButton>

#include <QTableView>
#include <fstream>
#include <optional>

#include "app/records/result_report_ui.h"
#include "app/records/ui/log_browse_dlg.h"
#include "app/records/ui/report_viewer.h"
#include "app/shell/ui/picture_widget.h"
#include "records_fixture.h"

// Qt's font database keeps fontconfig's pattern cache for the life of the
// process; fontconfig frees it only in FcFini, which Qt never calls.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // The suppression list is newline-separated patterns; this one silences any leak whose stack
  // passes through the fontconfig library, so LeakSanitizer does not fail every Qt test over that
  // cache.
  return "leak:libfontconfig.so\n";
}

namespace zq::records {
namespace {

using test::RecordsTest;
using test::sampleCard;
using test::sampleRecord;
using test::timeAt;

// Adds one process-wide QApplication to the records fixture; the fixture's dir_ is the scratch
// program folder every test below writes into.
class QtRecordsTest : public RecordsTest {
 protected:
  // Runs once per suite, but several suites derive from this fixture and Qt allows only one
  // QApplication, so an existing instance is reused.
  static void SetUpTestSuite() {
    if (QApplication::instance() == nullptr) {
      // Offscreen is forced only when the variable is unset, so a run can still choose a real
      // platform; without any platform QApplication needs a display.
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      // argc and argv are static because QApplication keeps references to them for its whole life;
      // locals would dangle once this function returns.
      static int argc = 1;
      static char name[] = "records_ui_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives for the whole test program
    }
  }
};

// The bounding box of every pixel that is not (nearly) white.
std::optional<QRect> inkBox(const QImage& img) {
  // l and t start past the far edges and r and b at -1, so the first inked pixel sets all four
  // bounds; r stays -1 only on an all-white image.
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y) {
    // Reads each row as QRgb values, so the image must be 32 bits per pixel, as whiteForm's RGB32
    // page and the pages painted on it are.
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // A pixel is white only when all three channels exceed 240; a glyph's anti-aliased edge with
      // any channel at 240 or below still counts as ink.
      if (qRed(line[x]) > 240 && qGreen(line[x]) > 240 && qBlue(line[x]) > 240) continue;
      l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    }
  }
  if (r < 0) return std::nullopt;
  // The two-point QRect is inclusive: a single inked pixel at (5,7) gives a 1x1 box whose left()
  // and right() are both 5.
  return QRect(QPoint(l, t), QPoint(r, b));
}

// A blank white page of 1754x1300, the size the saved and drawn reports are checked against below.
QImage whiteForm() {
  QImage form(1754, 1300, QImage::Format_RGB32);
  form.fill(Qt::white);
  return form;
}

// Each text is painted alone on a blank page, so the ink box belongs to that text only and can be
// compared with its own rectangle.
TEST_F(QtRecordsTest, EveryReportTextLandsInItsRectangle) {
  app::IdCardInfo card = sampleCard();
  // Card fields are held in GBK, hence the conversion; the address is long enough to overflow its
  // rectangle.
  card.address = text::utf8ToGbk("新疆维吾尔自治区乌鲁木齐市天山区解放南路街道人民路社区一百二十三号院七栋四单元五楼五百零一室东侧北边");
  const auto texts = reportTexts(card, timeAt(2024, 3, 5, 14, 7, 9, 0));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Arguments are the form, the texts, the pictures, the card photo and the live photo; empty
    // pictures and images leave only this one text on the page.
    const QImage page = paintReport(whiteForm(), {texts[i]}, {}, {}, {});
    const auto box = inkBox(page);
    ASSERT_TRUE(box.has_value()) << "text " << i << " drew nothing";
    const PixelRect& r = texts[i].rect;
    EXPECT_GE(box->left(), r.left) << i;
    EXPECT_GE(box->top(), r.top) << i;
    // Right and bottom are exclusive edges: ink must stop before them.
    EXPECT_LT(box->right(), r.right) << i;
    EXPECT_LT(box->bottom(), r.bottom) << i;
    // Together with the next check this pins top-left alignment: ink starts within 6 pixels of the
    // left edge and 12 of the top, room for a glyph's bearing and ascent.
    EXPECT_LT(box->left(), r.left + 6) << "aligned left " << i;
    EXPECT_LT(box->top(), r.top + 12) << "aligned top " << i;
  }
  // The address wraps onto several lines and is cut at its rectangle's bottom.
  const QImage address = paintReport(whiteForm(), {texts[7]}, {}, {}, {});
  const auto box = inkBox(address);
  // More than three lines of the 13-pixel small font.
  EXPECT_GT(box->height(), 3 * 13);
  // With the rectangle's bottom at 799, ink past 783 shows the lines keep coming until the
  // rectangle runs out.
  EXPECT_GT(box->bottom(), 799 - 16) << "filled to the bottom";
  // The large font has 30-pixel characters, the small one 13.
  const auto large = inkBox(paintReport(whiteForm(), {texts[0]}, {}, {}, {}));
  const auto small = inkBox(paintReport(whiteForm(), {texts[3]}, {}, {}, {}));
  EXPECT_NEAR(large->height(), 30, 5);
  EXPECT_NEAR(small->height(), 13, 3);
}

// The 102x126 card photo and the 640x480 live photo are both stretched to fill their targets:
// corners and centre hold the photo colour, and the diagonal neighbours just outside stay white,
// so there is neither margin nor bleed.
TEST_F(QtRecordsTest, ReportPhotosFillTheirRectanglesExactly) {
  QImage card(102, 126, QImage::Format_RGB32);
  card.fill(QColor(200, 0, 0));
  QImage live(640, 480, QImage::Format_RGB32);
  live.fill(QColor(0, 0, 200));
  const QImage page = paintReport(whiteForm(), {}, reportPictures(), card, live);
  const auto check = [&](QRect r, QColor c) {
    for (QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()})
      EXPECT_EQ(page.pixelColor(p), c) << p.x() << "," << p.y();
    for (QPoint p : {r.topLeft() - QPoint(1, 1), r.bottomRight() + QPoint(1, 1)})
      EXPECT_EQ(page.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
  };
  // From PixelRect{371,975,528,1170}: width 528-371=157 and height 1170-975=195, so the photo
  // covers 371..527 and the target's right and bottom are exclusive.
  check(QRect(371, 975, 157, 195), QColor(200, 0, 0));
  // The second card-photo target, PixelRect{467,627,598,789}, gives 131x162.
  check(QRect(467, 627, 131, 162), QColor(200, 0, 0));
  // The live photo's 4:3 aspect differs from this 157x195 target, so a letterboxed fit would leave
  // white corners; blue corners show it is stretched.
  check(QRect(825, 975, 157, 195), QColor(0, 0, 200));
}

// Reads the whole file as bytes, to compare a report's content through a second hard link.
std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// renderResultReport draws the form from res/IDCARD_Result.jpg under the program folder and
// returns the saved path, or an empty path when it cannot.
TEST_F(QtRecordsTest, ReportIsSavedUnderItsNameAndReplaced) {
  std::filesystem::create_directories(dir_ / "res");
  ASSERT_TRUE(whiteForm().save(QString::fromStdString((dir_ / "res/IDCARD_Result.jpg").string())));
  QImage photo(102, 126, QImage::Format_RGB32);
  photo.fill(Qt::darkGray);
  const auto t = timeAt(2024, 3, 5, 14, 7, 9, 0);
  const auto out = renderResultReport(dir_, sampleCard(), photo, photo, t);
  // The file name is the card name, the id number, an underscore and the time as yyyymmddhhmmss,
  // under id_logs/ID_Result.
  EXPECT_EQ(out, dir_ / "id_logs/ID_Result/张三11010119900101123X_20240305140709.jpg");
  const QImage saved(QString::fromStdString(out.string()));
  // The saved page keeps the form's 1754x1300 size.
  EXPECT_EQ(saved.size(), QSize(1754, 1300));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // Only the owner's read and write bits are set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The same card within the same second replaces the report, by a new file
  // renamed over it: the first report, kept under a second name, is untouched.
  const auto first = dir_ / "first-report.jpg";
  // A hard link is a second name for the same inode: if the report were rewritten in place, the
  // bytes read through first would change too.
  std::filesystem::create_hard_link(out, first);
  const std::string firstBytes = readBytes(first);
  // An empty live photo still yields a report at the same path.
  EXPECT_EQ(renderResultReport(dir_, sampleCard(), photo, QImage(), t), out);
  EXPECT_EQ(readBytes(first), firstBytes) << "the report was rewritten in place";
  struct stat now {};
  ASSERT_EQ(::stat(out.c_str(), &now), 0);
  // A new inode at the same path shows a freshly written file was renamed over the old one.
  EXPECT_NE(now.st_ino, st.st_ino);
  std::size_t files = 0;
  // first lives in dir_, not in this folder, so exactly one entry means nothing else, such as the
  // file renamed into place, was left beside the report.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(out.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
  // No form, no report.
  std::filesystem::remove(dir_ / "res/IDCARD_Result.jpg");
  // Without the form nothing is drawn and the empty path signals it.
  EXPECT_TRUE(renderResultReport(dir_, sampleCard(), photo, photo, t).empty());
}

// Sets up three records over two days, the photos of one of them, and a browser dialog whose
// message boxes are replaced by hooks, so every prompt is recorded instead of blocking.
class BrowserTest : public QtRecordsTest {
 protected:
  void SetUp() override {
    QtRecordsTest::SetUp();
    // The store only lives through SetUp; the records it appends stay on disk under dir_ for the
    // dialog to read.
    RecordStore store(dir_);
    ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 4, 8, 0, 0, 0), "甲")));
    // The 9:00 record has its own id number and, as the list's third column shows, a failed
    // verification.
    ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0), "乙", "110101200001011234", false)));
    ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 10, 0, 0, 0), "丙")));
    // Photos of the record at 10:00: the card photo cache and its live picture.
    QImage photo(102, 126, QImage::Format_RGB32);
    photo.fill(QColor(10, 200, 10));
    std::filesystem::create_directories(dir_ / "id_logs/ID_Photos");
    // The card photo cache is named by id number alone, so it is found for any record with this
    // id.
    photo.save(QString::fromStdString((dir_ / "id_logs/ID_Photos/11010119900101123X.jpg").string()));
    // The live picture is placed where the store puts it for the 10:00 record, so only that record
    // gets one.
    photo.save(QString::fromStdString(store.livePicturePath(timeAt(2024, 3, 5, 10, 0, 0, 0)).string()));

    dlg_.emplace(dir_, app::Rgb{0, 162, 232});
    // inform and confirm stand in for message boxes: both record their text in order, and confirm
    // records "caption:text" and returns answer_, so a test picks Yes or No.
    dlg_->inform = [this](const QString& m) { messages_.push_back(m.toStdString()); };
    dlg_->confirm = [this](const QString& text, const QString& caption) {
      messages_.push_back(caption.toStdString() + ":" + text.toStdString());
      return answer_;
    };
  }
  // The dialog is destroyed first, before the base fixture's teardown, reversing SetUp's order.
  void TearDown() override {
    dlg_.reset();
    QtRecordsTest::TearDown();
  }
  // qobject_cast yields nullptr when the control is not a W, and the tests would then dereference
  // it.
  template <typename W>
  W* get(int id) {
    return qobject_cast<W*>(dlg_->control(id));
  }
  // Changing either picker re-runs the query by itself, as the tests check without clicking
  // Search; the start is set before the end.
  void setRange(QDate a, QDate b) {
    get<QDateEdit>(CLogBrowseDlg::IDC_START)->setDate(a);
    get<QDateEdit>(CLogBrowseDlg::IDC_END)->setDate(b);
  }
  // Display text of column c for every row, in the model's current order.
  QStringList column(int c) {
    QStringList out;
    for (int r = 0; r < dlg_->model().rowCount(); ++r) out << dlg_->model().index(r, c).data().toString();
    return out;
  }
  // Only the id field is set; the name field keeps whatever a test put there.
  void search(const char* id) {
    get<QLineEdit>(CLogBrowseDlg::IDC_ID)->setText(QString::fromUtf8(id));
    get<QPushButton>(CLogBrowseDlg::IDC_SEARCH)->click();
  }
  // Selecting through the view's selection drives the details panel, as a user's click would.
  void select(int row) {
    auto* list = get<QTableView>(CLogBrowseDlg::IDC_LIST);
    list->selectRow(row);
  }
  // Held in an optional so it can be built at the end of SetUp, after the records exist, and
  // destroyed explicitly in TearDown.
  std::optional<CLogBrowseDlg> dlg_;
  std::vector<std::string> messages_;
  // False by default, so every confirmation is declined unless a test sets it.
  bool answer_ = false;
};

// Ordering and the result filter act on the listed rows without any message.
TEST_F(BrowserTest, ListsRangeNewestFirstAndFilters) {
  EXPECT_EQ(dlg_->model().rowCount(), 0) << "both pickers start at today";
  EXPECT_TRUE(get<QCheckBox>(CLogBrowseDlg::IDC_NEWEST_FIRST)->isChecked());
  setRange(QDate(2024, 3, 4), QDate(2024, 3, 5));
  // Newest first by default: 10:00, 9:00, then the 8:00 record of the day before.
  EXPECT_EQ(column(0), (QStringList{"丙", "乙", "甲"}));
  EXPECT_EQ(column(1).front(), "2024-03-05 10:00:00");
  EXPECT_EQ(column(2), (QStringList{"验证成功", "验证失败", "验证成功"}));
  // Clicking the box unchecks it and the order turns oldest first.
  get<QCheckBox>(CLogBrowseDlg::IDC_NEWEST_FIRST)->click();
  EXPECT_EQ(column(0), (QStringList{"甲", "乙", "丙"}));
  // Filter entry 2 keeps only the failed record.
  get<QComboBox>(CLogBrowseDlg::IDC_FILTER)->setCurrentIndex(2);
  EXPECT_EQ(column(0), (QStringList{"乙"}));
  EXPECT_TRUE(messages_.empty());
}

// Each case sets the name field and searches by an id part, then checks the rows, any message box
// and the empty-list text.
TEST_F(BrowserTest, SearchByNameAndIdPartSaysWhenNothingMatches) {
  setRange(QDate(2024, 3, 4), QDate(2024, 3, 5));
  struct Case {
    const char* name;
    const char* id;
    QStringList found;
    const char* message;  // nullptr: none
    const char* emptyText;
  } cases[] = {
      {"", "0101123x", {"丙", "甲"}, nullptr, ""},
      {"乙", "", {"乙"}, nullptr, ""},
      {"乙", "1234", {"乙"}, nullptr, ""},
      {"丙", "1234", {}, kNoMatchMessage, kNoMatchMessage},
      {"", "11010119900101123Y", {}, "身份证号末位有误！！！", ""},  // refused: nothing was searched
  };
  for (const auto& c : cases) {
    // Cleared for every case, so each checks only its own messages.
    messages_.clear();
    get<QLineEdit>(CLogBrowseDlg::IDC_NAME_SEARCH)->setText(QString::fromUtf8(c.name));
    search(c.id);
    // The lower-case x in the first case still finds ids ending in X, and the third case shows
    // name and id part must both match.
    EXPECT_EQ(column(0), c.found) << c.name << "|" << c.id;
    EXPECT_EQ(messages_, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.name << "|" << c.id;
    EXPECT_EQ(dlg_->emptyListText().toStdString(), c.emptyText) << c.name << "|" << c.id;
  }
  // A quiet query that finds nothing says so in the list only.
  get<QLineEdit>(CLogBrowseDlg::IDC_NAME_SEARCH)->clear();
  get<QLineEdit>(CLogBrowseDlg::IDC_ID)->clear();
  messages_.clear();
  // A date change with empty fields is the quiet query of the comment above: no box, only the
  // empty-list text.
  setRange(QDate(2024, 3, 1), QDate(2024, 3, 1));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(dlg_->emptyListText().toStdString(), kNoMatchMessage);
}

// A reversed range lists nothing and says nothing until Search is clicked, which reports it once.
TEST_F(BrowserTest, StartAfterEndIsQuietUnlessSearched) {
  setRange(QDate(2024, 3, 5), QDate(2024, 3, 4));
  EXPECT_EQ(dlg_->model().rowCount(), 0);
  EXPECT_TRUE(messages_.empty());
  search("");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "开始时间不能大于结束时间！");
}

// unitsFor is static and needs no dialog; smaller screens get smaller dialog base units, e.g.
// 1024x768 gives 5 by 12 and 800x600 gives 4 by 9.
TEST(BrowserUnits, TheDialogFitsTheScreen) {
  struct Case {
    int w, h, x, y;
  } cases[] = {{1920, 1080, 6, 13}, {1280, 800, 6, 13}, {1024, 768, 5, 12}, {1024, 600, 4, 9}, {800, 600, 4, 9}};
  for (const auto& c : cases) {
    const app::DialogBaseUnits u = CLogBrowseDlg::unitsFor(c.w, c.h);
    EXPECT_EQ(u.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(u.y, c.y) << c.w << "x" << c.h;
  }
}

// The dialog is shown so the list's viewport has a real width for the header to match.
TEST_F(BrowserTest, ColumnsFillTheListWidth) {
  dlg_->show();
  auto* list = get<QTableView>(CLogBrowseDlg::IDC_LIST);
  // Pending layout events are processed first, then the header's total length must equal the
  // viewport width exactly.
  const auto filled = [&] {
    QApplication::processEvents();
    return list->horizontalHeader()->length() == list->viewport()->width();
  };
  EXPECT_TRUE(filled());
  const int wide = list->viewport()->width();
  // Columns 0 and 1 get equal width, each wider than column 2.
  EXPECT_EQ(list->columnWidth(0), list->columnWidth(1));
  EXPECT_GT(list->columnWidth(0), list->columnWidth(2));
  // Enough rows for a scroll bar: still the whole (now narrower) width.
  RecordStore store(dir_);
  // Sixty records a minute apart on a third day, more than the list shows at once.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 6, 9, i, 0, 0))));
  setRange(QDate(2024, 3, 6), QDate(2024, 3, 6));
  ASSERT_EQ(dlg_->model().rowCount(), 60);
  // The view lays its rows out in steps of posted events.
  for (int i = 0; i < 100 && list->viewport()->width() == wide; ++i) QApplication::processEvents();
  EXPECT_LT(list->viewport()->width(), wide) << "the scroll bar takes its share";
  EXPECT_TRUE(filled());
}

// Row 0 is the 10:00 record with both photos, row 1 the failed record with neither.
TEST_F(BrowserTest, DetailsWithPhotosOrPlaceholders) {
  setRange(QDate(2024, 3, 5), QDate(2024, 3, 5));
  ASSERT_EQ(column(0), (QStringList{"丙", "乙"}));
  select(0);
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_NAME), "丙");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_ID_NUMBER), "11010119900101123X");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_VALIDITY), "20150601-20350601");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_TIME), "2024-03-05 10:00:00");
  // Numbers in the details are shown with two decimals.
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_SIMILARITY), "91.00");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_COLOUR_LIVENESS), "未开启");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_INFRARED_LIVENESS), "87.40");
  // The card photo comes from the id-named cache and the live one from the 10:00 record's picture.
  EXPECT_EQ(dlg_->cardPhoto()->mode(), app::PictureBox::Mode::Image);
  EXPECT_EQ(dlg_->livePhoto()->mode(), app::PictureBox::Mode::Image);
  // The failed record has neither photo: placeholders, details still shown.
  select(1);
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_NAME), "乙");
  EXPECT_EQ(dlg_->cardPhoto()->mode(), app::PictureBox::Mode::Black);
  EXPECT_EQ(dlg_->livePhoto()->mode(), app::PictureBox::Mode::Black);
  // A new query clears the details.
  get<QComboBox>(CLogBrowseDlg::IDC_FILTER)->setCurrentIndex(1);
  EXPECT_TRUE(dlg_->detailText(CLogBrowseDlg::IDC_NAME).isEmpty());
}

// Delete acts on the start picker's day, names its record count in the confirmation, and re-lists
// the range afterwards.
TEST_F(BrowserTest, DeleteTellsTheCountAndListsWhatIsLeft) {
  setRange(QDate(2024, 3, 4), QDate(2024, 3, 5));
  get<QPushButton>(CLogBrowseDlg::IDC_DELETE)->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "确认删除:确认删除验证记录[2024-03-04]?\n该日共有 1 条验证记录，删除后无法恢复。");
  // Declining leaves all three rows.
  EXPECT_EQ(dlg_->model().rowCount(), 3) << "No keeps everything";
  answer_ = true;
  get<QPushButton>(CLogBrowseDlg::IDC_DELETE)->click();
  EXPECT_EQ(column(0), (QStringList{"丙", "乙"})) << "the rest of the range";
  // The day's folder stays but is emptied.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "id_logs/2024-03-04"));
  // A day without records: zero said, no folder made.
  messages_.clear();
  setRange(QDate(2024, 3, 3), QDate(2024, 3, 5));
  // The range now starts on 2024-03-03, a day with no records.
  get<QPushButton>(CLogBrowseDlg::IDC_DELETE)->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("共有 0 条"), std::string::npos) << messages_[0];
  // Counting that day's records does not create its folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "id_logs/2024-03-03"));
  EXPECT_EQ(column(0), (QStringList{"丙", "乙"}));
}

// A report is the saved file when one exists, otherwise freshly drawn from the record and the
// form; showReport receives it in place of a viewer window.
TEST_F(BrowserTest, ReportIsTheSavedOneOrDrawnFromTheRecord) {
  std::filesystem::create_directories(dir_ / "res");
  ASSERT_TRUE(whiteForm().save(QString::fromStdString((dir_ / "res/IDCARD_Result.jpg").string())));
  // Points the dialog at the folder whose res/ holds the form.
  dlg_->setProgramFolder(dir_);
  std::vector<RecordReport> shown;
  dlg_->showReport = [&](const RecordReport& r) { shown.push_back(r); };
  setRange(QDate(2024, 3, 5), QDate(2024, 3, 5));
  ASSERT_EQ(column(0), (QStringList{"丙", "乙"}));
  auto* list = get<QTableView>(CLogBrowseDlg::IDC_LIST);

  // None saved: drawn now, with the cached card photo and the live picture.
  emit list->doubleClicked(dlg_->model().index(0, 0));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].saved);
  EXPECT_EQ(shown[0].picture.size(), QSize(1754, 1300));
  EXPECT_EQ(shown[0].fileName, "丙11010119900101123X_20240305100000.jpg");
  // 371+78 by 975+97 is near the middle of the 157x195 card-photo target, where the green cached
  // photo should be.
  const QColor green = shown[0].picture.pixelColor(371 + 78, 975 + 97);
  EXPECT_TRUE(green.green() > 150 && green.red() < 80) << green.name().toStdString();
  // The crop is the address rectangle, 289,732 to 464,799, i.e. 175x67 pixels.
  const auto address = inkBox(shown[0].picture.copy(289, 732, 464 - 289, 799 - 732));
  EXPECT_TRUE(address.has_value()) << "the address comes from the full record";

  // A saved report is shown as it was saved.
  const auto saved = reportPath(RecordStore(dir_), text::utf8ToGbk("丙"), "11010119900101123X",
                                timeAt(2024, 3, 5, 10, 0, 0, 0));
  std::filesystem::create_directories(saved.parent_path());
  QImage small(40, 30, QImage::Format_RGB32);
  small.fill(Qt::red);
  // A 40x30 red picture, easy to tell from a drawn 1754x1300 page.
  ASSERT_TRUE(small.save(QString::fromStdString(saved.string())));
  select(0);
  // The Report button works on the selected row, as a double-click does.
  get<QPushButton>(CLogBrowseDlg::IDC_REPORT)->click();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[1].saved);
  EXPECT_EQ(shown[1].picture.size(), QSize(40, 30));

  // A failed verification has no report; the button needs a selection.
  emit list->doubleClicked(dlg_->model().index(1, 0));
  list->clearSelection();
  get<QPushButton>(CLogBrowseDlg::IDC_REPORT)->click();
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(messages_, (std::vector<std::string>{kFailedHasNoReport, kSelectRecordMessage}));

  // No form and no saved report: said, nothing shown.
  messages_.clear();
  // With both the saved report and the form gone, nothing can be shown.
  std::filesystem::remove(saved);
  std::filesystem::remove(dir_ / "res/IDCARD_Result.jpg");
  emit list->doubleClicked(dlg_->model().index(0, 0));
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(messages_, (std::vector<std::string>{kReportFormMissing}));
}

// Export confirms first, then asks for a path with a suggested name, then writes the listed rows
// as CSV and reports the count and path.
TEST_F(BrowserTest, ExportAsksThenWritesTheListedRecords) {
  std::vector<QString> asked;
  QString answerPath;
  // The hook records the suggested name and returns answerPath, so an empty QString is returned
  // until a test sets one.
  dlg_->askExportPath = [&](const QString& suggested) {
    asked.push_back(suggested);
    return answerPath;
  };
  // An empty list stops export before any confirmation.
  get<QPushButton>(CLogBrowseDlg::IDC_EXPORT)->click();  // today: an empty list
  EXPECT_EQ(messages_, (std::vector<std::string>{kExportNothingMessage}));

  setRange(QDate(2024, 3, 4), QDate(2024, 3, 5));
  get<QComboBox>(CLogBrowseDlg::IDC_FILTER)->setCurrentIndex(1);  // the two passed ones
  messages_.clear();
  // answer_ is still false, so the confirmation is declined and no path is asked for.
  get<QPushButton>(CLogBrowseDlg::IDC_EXPORT)->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("个人信息"), std::string::npos) << "the confirmation names personal data";
  EXPECT_NE(messages_[0].find("2 条记录"), std::string::npos) << messages_[0];
  EXPECT_TRUE(asked.empty()) << "No asks no further";

  answer_ = true;
  // Given without a suffix; the export is written to export.csv, so .csv is appended.
  answerPath = QString::fromStdString((dir_ / "export").string());
  get<QPushButton>(CLogBrowseDlg::IDC_EXPORT)->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "验证记录_20240304-20240305.csv");
  std::ifstream in(dir_ / "export.csv", std::ios::binary);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // One header line and the two passed records.
  ASSERT_EQ(lines.size(), 3u);
  // 丙 is three bytes in UTF-8, so with the comma the first four bytes hold the newest passed
  // record first, as listed.
  EXPECT_EQ(lines[1].substr(0, 4), "丙,") << "list order";
  EXPECT_EQ(messages_.back(), "已导出 2 条记录：" + (dir_ / "export.csv").string());

  // A path in a folder that does not exist makes the write fail; rfind at 0 checks the message's
  // prefix.
  answerPath = QString::fromStdString((dir_ / "missing/export.csv").string());
  get<QPushButton>(CLogBrowseDlg::IDC_EXPORT)->click();
  EXPECT_EQ(messages_.back().rfind("导出失败：", 0), 0u) << messages_.back();
}

// The viewer's save and print buttons go through hooks for the path and the printer dialog, and
// failures reach inform.
TEST_F(QtRecordsTest, ReportViewerSavesAndPrints) {
  QImage report(300, 200, QImage::Format_RGB32);
  report.fill(QColor(20, 120, 220));
  ReportViewer viewer(report, "报告.jpg", app::Rgb{0, 162, 232});
  std::vector<std::string> told;
  viewer.inform = [&](const QString& m) { told.push_back(m.toStdString()); };
  ::umask(022);

  viewer.askSavePath = [&](const QString& suggested) {
    EXPECT_EQ(suggested, "报告.jpg");
    return QString::fromStdString((dir_ / "copy").string());
  };
  // The buttons are found by object name.
  viewer.findChild<QPushButton*>("save")->click();
  const QImage jpeg(QString::fromStdString((dir_ / "copy.jpg").string()));
  EXPECT_EQ(jpeg.size(), QSize(300, 200)) << "a name without a picture suffix gets .jpg";
  EXPECT_EQ(modeOf(dir_ / "copy.jpg"), 0600u);
  // saveAs keeps a .png suffix and returns whether the write succeeded.
  ASSERT_TRUE(viewer.saveAs(QString::fromStdString((dir_ / "copy.png").string())));
  EXPECT_EQ(QImage(QString::fromStdString((dir_ / "copy.png").string())).pixelColor(5, 5), QColor(20, 120, 220));
  EXPECT_TRUE(told.empty());
  // A missing folder makes saveAs return false and inform once.
  EXPECT_FALSE(viewer.saveAs(QString::fromStdString((dir_ / "missing/copy.jpg").string())));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("报告保存失败：", 0), 0u) << told[0];

  // Printing: cancelled prints nothing; accepted prints one page.
  const auto pdf = dir_ / "printed.pdf";
  // The printer is sent to a PDF file, so any printing would leave a file; returning false
  // cancels.
  viewer.askPrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    return false;
  };
  viewer.findChild<QPushButton*>("print")->click();
  EXPECT_FALSE(std::filesystem::exists(pdf));
  viewer.askPrinter = [&](QPrinter& printer) {
    // The printer is already set to landscape before the hook sees it.
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    return true;
  };
  viewer.findChild<QPushButton*>("print")->click();
  // Every PDF starts with the %PDF- marker, so an accepted print produced one.
  EXPECT_EQ(readBytes(pdf).substr(0, 5), "%PDF-");
  // Printing added no message.
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
}  // namespace zq::records
