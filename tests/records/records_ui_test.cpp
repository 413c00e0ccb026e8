// The Qt half: the report painter in pixels, and the record browser driven
// through its controls (offscreen).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <fstream>
#include <optional>

#include "app/records/result_report_ui.h"
#include "app/records/ui/log_browse_dlg.h"
#include "app/shell/ui/picture_widget.h"
#include "records_fixture.h"

// Qt's font database keeps fontconfig's pattern cache for the life of the
// process; fontconfig frees it only in FcFini, which Qt never calls.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace zq::records {
namespace {

using test::RecordsTest;
using test::sampleCard;
using test::sampleRecord;
using test::timeAt;

class QtRecordsTest : public RecordsTest {
 protected:
  static void SetUpTestSuite() {
    if (QApplication::instance() == nullptr) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "records_ui_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives for the whole test program
    }
  }
};

// The bounding box of every pixel that is not (nearly) white.
std::optional<QRect> inkBox(const QImage& img) {
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      if (qRed(line[x]) > 240 && qGreen(line[x]) > 240 && qBlue(line[x]) > 240) continue;
      l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    }
  }
  if (r < 0) return std::nullopt;
  return QRect(QPoint(l, t), QPoint(r, b));
}

QImage whiteForm() {
  QImage form(1754, 1300, QImage::Format_RGB32);
  form.fill(Qt::white);
  return form;
}

TEST_F(QtRecordsTest, EveryReportTextLandsInItsRectangle) {
  app::IdCardInfo card = sampleCard();
  card.address = text::utf8ToGbk("新疆维吾尔自治区乌鲁木齐市天山区解放南路街道人民路社区一百二十三号院七栋四单元五楼五百零一室东侧北边");
  const auto texts = reportTexts(card, timeAt(2024, 3, 5, 14, 7, 9, 0));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const QImage page = paintReport(whiteForm(), {texts[i]}, {}, {}, {});
    const auto box = inkBox(page);
    ASSERT_TRUE(box.has_value()) << "text " << i << " drew nothing";
    const PixelRect& r = texts[i].rect;
    EXPECT_GE(box->left(), r.left) << i;
    EXPECT_GE(box->top(), r.top) << i;
    EXPECT_LT(box->right(), r.right) << i;
    EXPECT_LT(box->bottom(), r.bottom) << i;
    EXPECT_LT(box->left(), r.left + 6) << "aligned left " << i;
    EXPECT_LT(box->top(), r.top + 12) << "aligned top " << i;
  }
  // The address wraps onto several lines and is cut at its rectangle's bottom.
  const QImage address = paintReport(whiteForm(), {texts[7]}, {}, {}, {});
  const auto box = inkBox(address);
  EXPECT_GT(box->height(), 3 * 13);
  EXPECT_GT(box->bottom(), 799 - 16) << "filled to the bottom";
  // The large font has 30-pixel characters, the small one 13.
  const auto large = inkBox(paintReport(whiteForm(), {texts[0]}, {}, {}, {}));
  const auto small = inkBox(paintReport(whiteForm(), {texts[3]}, {}, {}, {}));
  EXPECT_NEAR(large->height(), 30, 5);
  EXPECT_NEAR(small->height(), 13, 3);
}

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
  check(QRect(371, 975, 157, 195), QColor(200, 0, 0));
  check(QRect(467, 627, 131, 162), QColor(200, 0, 0));
  check(QRect(825, 975, 157, 195), QColor(0, 0, 200));
}

std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(QtRecordsTest, ReportIsSavedUnderItsNameAndReplaced) {
  std::filesystem::create_directories(dir_ / "res");
  ASSERT_TRUE(whiteForm().save(QString::fromStdString((dir_ / "res/IDCARD_Result.jpg").string())));
  QImage photo(102, 126, QImage::Format_RGB32);
  photo.fill(Qt::darkGray);
  const auto t = timeAt(2024, 3, 5, 14, 7, 9, 0);
  const auto out = renderResultReport(dir_, sampleCard(), photo, photo, t);
  EXPECT_EQ(out, dir_ / "id_logs/ID_Result/张三11010119900101123X_20240305140709.jpg");
  const QImage saved(QString::fromStdString(out.string()));
  EXPECT_EQ(saved.size(), QSize(1754, 1300));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The same card within the same second replaces the report, by a new file
  // renamed over it: the first report, kept under a second name, is untouched.
  const auto first = dir_ / "first-report.jpg";
  std::filesystem::create_hard_link(out, first);
  const std::string firstBytes = readBytes(first);
  EXPECT_EQ(renderResultReport(dir_, sampleCard(), photo, QImage(), t), out);
  EXPECT_EQ(readBytes(first), firstBytes) << "the report was rewritten in place";
  struct stat now {};
  ASSERT_EQ(::stat(out.c_str(), &now), 0);
  EXPECT_NE(now.st_ino, st.st_ino);
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(out.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
  // No form, no report.
  std::filesystem::remove(dir_ / "res/IDCARD_Result.jpg");
  EXPECT_TRUE(renderResultReport(dir_, sampleCard(), photo, photo, t).empty());
}

class BrowserTest : public QtRecordsTest {
 protected:
  void SetUp() override {
    QtRecordsTest::SetUp();
    RecordStore store(dir_);
    ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 4, 8, 0, 0, 0), "甲")));
    ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 9, 0, 0, 0), "乙", "110101200001011234", false)));
    ASSERT_TRUE(store.append(sampleRecord(timeAt(2024, 3, 5, 10, 0, 0, 0), "丙")));
    // Photos of the record at 10:00: the card photo cache and its live picture.
    QImage photo(102, 126, QImage::Format_RGB32);
    photo.fill(QColor(10, 200, 10));
    std::filesystem::create_directories(dir_ / "id_logs/ID_Photos");
    photo.save(QString::fromStdString((dir_ / "id_logs/ID_Photos/11010119900101123X.jpg").string()));
    photo.save(QString::fromStdString(store.livePicturePath(timeAt(2024, 3, 5, 10, 0, 0, 0)).string()));

    dlg_.emplace(dir_, app::Rgb{0, 162, 232});
    dlg_->inform = [this](const QString& m) { messages_.push_back(m.toStdString()); };
    dlg_->confirm = [this](const QString& text, const QString& caption) {
      messages_.push_back(caption.toStdString() + ":" + text.toStdString());
      return answer_;
    };
  }
  void TearDown() override {
    dlg_.reset();
    QtRecordsTest::TearDown();
  }
  template <typename W>
  W* get(int id) {
    return qobject_cast<W*>(dlg_->control(id));
  }
  void setRange(QDate a, QDate b) {
    get<QDateEdit>(CLogBrowseDlg::IDC_START)->setDate(a);
    get<QDateEdit>(CLogBrowseDlg::IDC_END)->setDate(b);
  }
  QStringList column(int c) {
    QStringList out;
    for (int r = 0; r < dlg_->model().rowCount(); ++r) out << dlg_->model().index(r, c).data().toString();
    return out;
  }
  void search(const char* id) {
    get<QLineEdit>(CLogBrowseDlg::IDC_ID)->setText(QString::fromUtf8(id));
    get<QPushButton>(CLogBrowseDlg::IDC_SEARCH)->click();
  }
  void select(int row) {
    auto* list = get<QTableView>(CLogBrowseDlg::IDC_LIST);
    list->selectRow(row);
  }
  std::optional<CLogBrowseDlg> dlg_;
  std::vector<std::string> messages_;
  bool answer_ = false;
};

TEST_F(BrowserTest, ListsRangeNewestFirstAndFilters) {
  EXPECT_EQ(dlg_->model().rowCount(), 0) << "both pickers start at today";
  EXPECT_TRUE(get<QCheckBox>(CLogBrowseDlg::IDC_NEWEST_FIRST)->isChecked());
  setRange(QDate(2024, 3, 4), QDate(2024, 3, 5));
  EXPECT_EQ(column(0), (QStringList{"丙", "乙", "甲"}));
  EXPECT_EQ(column(1).front(), "2024-03-05 10:00:00");
  EXPECT_EQ(column(2), (QStringList{"验证成功", "验证失败", "验证成功"}));
  get<QCheckBox>(CLogBrowseDlg::IDC_NEWEST_FIRST)->click();
  EXPECT_EQ(column(0), (QStringList{"甲", "乙", "丙"}));
  get<QComboBox>(CLogBrowseDlg::IDC_FILTER)->setCurrentIndex(2);
  EXPECT_EQ(column(0), (QStringList{"乙"}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(BrowserTest, SearchValidationAndMatching) {
  setRange(QDate(2024, 3, 4), QDate(2024, 3, 5));
  struct Case {
    const char* id;
    int rows;
    const char* message;
  } cases[] = {
      {"11010119900101123x", 2, nullptr},  // lower-case x finds upper-case X
      {"1101011990010112", 0, nullptr},    // 16 digits: accepted, nothing found
      {"1101011990010112345", 0, nullptr},
      {"11010119900101123456", 0, "身份证号长度有误！！！"},
      {"11010119900101123Y", 0, "身份证号末位有误！！！"},
      {"1101011990A101123X", 0, "身份证号有误！！！"},
  };
  for (const auto& c : cases) {
    messages_.clear();
    search(c.id);
    EXPECT_EQ(dlg_->model().rowCount(), c.rows) << c.id;
    EXPECT_EQ(messages_.size(), c.message ? 1u : 0u) << c.id;
    if (c.message && !messages_.empty()) {
      EXPECT_EQ(messages_[0], c.message);
    }
  }
}

TEST_F(BrowserTest, StartAfterEndIsQuietUnlessSearched) {
  setRange(QDate(2024, 3, 5), QDate(2024, 3, 4));
  EXPECT_EQ(dlg_->model().rowCount(), 0);
  EXPECT_TRUE(messages_.empty());
  search("");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "开始时间不能小于结束时间！！！");
}

TEST_F(BrowserTest, DetailsWithPhotosOrPlaceholders) {
  setRange(QDate(2024, 3, 5), QDate(2024, 3, 5));
  ASSERT_EQ(column(0), (QStringList{"丙", "乙"}));
  select(0);
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_NAME), "丙");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_ID_NUMBER), "11010119900101123X");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_VALIDITY), "20150601-20350601");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_TIME), "2024-03-05 10:00:00");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_SIMILARITY), "91.00");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_COLOUR_LIVENESS), "未开启");
  EXPECT_EQ(dlg_->detailText(CLogBrowseDlg::IDC_INFRARED_LIVENESS), "87.40");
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

TEST_F(BrowserTest, DeleteAsksThenEmptiesStartDay) {
  setRange(QDate(2024, 3, 4), QDate(2024, 3, 5));
  get<QPushButton>(CLogBrowseDlg::IDC_DELETE)->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "确认删除:确认删除验证记录[2024-03-04]?");
  EXPECT_EQ(dlg_->model().rowCount(), 3) << "No keeps everything";
  answer_ = true;
  get<QPushButton>(CLogBrowseDlg::IDC_DELETE)->click();
  EXPECT_EQ(dlg_->model().rowCount(), 0) << "the list is cleared, other days included";
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "id_logs/2024-03-04"));
  get<QPushButton>(CLogBrowseDlg::IDC_SEARCH)->click();
  EXPECT_EQ(column(0), (QStringList{"丙", "乙"}));
}

}  // namespace
}  // namespace zq::records
