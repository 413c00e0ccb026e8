/*
 * Builds the record browser: a table model that owns the listed records, and a fixed-size dialog
 * whose controls are placed in dialog units. Those units are scaled to pixels by a size picked
 * once from the screen's available area. Changes to the dates, filter or order, plus the search
 * actions, all go through runQuery. It reads the widgets into a QueryRequest, runs it against the
 * RecordStore and loads the result into the model. Each model reset clears the detail fields. A
 * new selection fills them and both photos from the chosen row. Message boxes, the export path
 * prompt and the report viewer are reached only through the std::function members set in the
 * constructor. Controls carry their numeric ids as object names, which is how control() finds
 * them.
 */
#include "app/records/ui/log_browse_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>

#include "app/records/record_csv.h"
#include "app/records/ui/report_viewer.h"
#include "app/shell/exe_folder.h"
#include "app/shell/layout.h"
#include "app/shell/ui/colour_button_widget.h"
#include "app/shell/ui/config_dlg.h"
#include "app/shell/ui/picture_widget.h"
#include "platform/text/text_codec.h"

namespace zq::records {
namespace {

using T = VerificationRecord::Text;

// The dialog's units: the classic 8 pt dialog font, or a smaller one on a
// screen the classic size does not fit (set once, before the dialog is built).
app::DialogBaseUnits gUnits = app::kSmallDialogUnits;

// Every control's geometry goes through here with the units chosen in build(), so all controls
// scale together with gUnits.
QRect dlu(int x, int y, int w, int h) {
  const app::Rect r = app::dluToPixels(x, y, w, h, gUnits);
  return QRect(r.left, r.top, r.width(), r.height());
}

// A photo no larger than its box (the classic box holds 102 x 126 exactly).
QImage fitted(const QImage& photo, const QSize& box) {
  // Photos that already fit are returned unchanged and never enlarged; larger ones shrink with
  // their aspect kept, e.g. 300 x 200 into a 102 x 126 box gives 102 x 68.
  if (photo.width() <= box.width() && photo.height() <= box.height()) return photo;
  return photo.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The listed name is kept as GBK bytes and is decoded here, while formatted times and result texts
// are already UTF-8.
QString fromGbk(std::string_view gbk) { return QString::fromStdString(text::gbkToUtf8(gbk)); }
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }

RecordDate dateOf(const QDate& d) { return {d.year(), d.month(), d.day()}; }

// The restored cursor also on an early return.
struct WaitCursor {
  // The override cursor is pushed on construction and popped by the destructor, so it is also
  // restored when the scope is left by an exception.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  // Copying is deleted so that one pushed cursor can never be popped twice.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The live photo as the browser shows it: stretched with smoothing onto the
// 102 x 126 photo surface.
constexpr int kPhotoWidth = 102;
constexpr int kPhotoHeight = 126;

}  // namespace

// ---------------------------------------------------------------- the list

int RecordListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, so any valid parent gets none; columnCount
  // follows the same rule with three columns.
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  // A row outside the list gives a null record and so an empty value for every role.
  const ListedRecord* r = record(index.row());
  if (r == nullptr) return {};
  // Centring is answered for every column before the role check; every role other than display is
  // then empty.
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return fromGbk(r->text(T::Name));
    case 1: return fromUtf8(formatRecordTime(r->time));
    case 2: return fromUtf8(resultText(*r));
  }
  return {};
}

QVariant RecordListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  // The titles are indexed by section and must stay three to match columnCount; any other section
  // gets an empty value.
  static const char* const kTitles[] = {"姓名", "时间", "类型"};
  return section >= 0 && section < 3 ? QString::fromUtf8(kTitles[section]) : QVariant();
}

void RecordListModel::setRecords(std::vector<ListedRecord> records) {
  // The vector is moved in, so the model owns the rows; pointers handed out by record() no longer
  // hold after this.
  beginResetModel();
  records_ = std::move(records);
  endResetModel();
}

const ListedRecord* RecordListModel::record(int row) const {
  // Negative rows, such as the -1 of an invalid index, are rejected before the unsigned
  // comparison, so they give null instead of wrapping around.
  return row >= 0 && static_cast<std::size_t>(row) < records_.size() ? &records_[row] : nullptr;
}

// ---------------------------------------------------------------- the dialog

CLogBrowseDlg::CLogBrowseDlg(std::filesystem::path appFolder, app::Rgb background, QWidget* parent)
    : QDialog(parent), store_(std::move(appFolder)), programFolder_(app::exeFolder()), background_(background) {
  // The hooks are set before build() and quietQuery(), because the first query may already report
  // a message through inform.
  inform = [this](const QString& text) {
    QMessageBox::information(this, QApplication::applicationName(), text, QMessageBox::Ok);
  };
  confirm = [this](const QString& text, const QString& caption) {
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  askExportPath = [this](const QString& suggested) {
    return QFileDialog::getSaveFileName(this, QString::fromUtf8(kExportCaption), QDir::home().filePath(suggested),
                                        "CSV 文件 (*.csv)");
  };
  showReport = [this](const RecordReport& report) {
    ReportViewer viewer(report.picture, QString::fromStdString(report.fileName.string()), background_, this);
    viewer.exec();
  };
  build(background);
  // Both date pickers start at today, so the dialog opens listing today's records.
  quietQuery();
}

// The small classic units are tried first, then 5 x 12; the first whose 715 x 390 unit dialog plus
// the frame fits the screen is used, and 4 x 9 is returned unchecked when neither fits.
app::DialogBaseUnits CLogBrowseDlg::unitsFor(int screenWidth, int screenHeight) {
  // Room for the window's title bar and frame around the 715 x 390 units.
  constexpr int kFrameWidth = 16, kFrameHeight = 48;
  for (const app::DialogBaseUnits u : {app::kSmallDialogUnits, app::DialogBaseUnits{5, 12}}) {
    const app::Rect r = app::dluToPixels(0, 0, 715, 390, u);
    if (r.width() + kFrameWidth <= screenWidth && r.height() + kFrameHeight <= screenHeight) return u;
  }
  return {4, 9};
}

void CLogBrowseDlg::build(app::Rgb background) {
  setWindowTitle("记录管理");
  // The parent's screen is used, else the primary one; with no screen at all a 1920 x 1080 area is
  // assumed.
  const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  // gUnits has to be set here, before the first dlu() call below, or every control would be placed
  // with the previous units.
  gUnits = unitsFor(avail.width(), avail.height());
  // 12 pixels of font at the classic 6 x 13 units; the narrower units take a
  // font narrower in step, so that the dates fit their pickers.
  setFont(app::dialogFont(12 * gUnits.x / app::kSmallDialogUnits.x, false));
  const QRect size = dlu(0, 0, 715, 390);
  // The size is fixed because every control is placed at an absolute position and nothing is laid
  // out again.
  setFixedSize(size.width(), size.height());

  // Dialog, labels, group boxes, the check box and the read-only fields all
  // draw on the program's background colour.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, app::toQColor(background));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  // Without automatic filling the window colour set above would not be painted.
  setAutoFillBackground(true);

  list_ = new QTableView(this);
  // The object name is the control id, which control() searches for.
  list_->setObjectName(QString::number(IDC_LIST));
  list_->setGeometry(dlu(19, 7, 371, 347));
  list_->setModel(&model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  // Rows are the font's height plus 6 pixels, so they follow the font chosen from the screen.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setSectionsMovable(true);  // header drag and drop
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // The columns share the whole width, set again whenever the list's inner
  // width changes (a scroll bar comes or goes).
  list_->horizontalHeader()->setMinimumSectionSize(24);
  // The filter watches the viewport's Resize events, because that inner width changes when a
  // scroll bar appears.
  list_->viewport()->installEventFilter(this);
  {
    QPalette lp = list_->palette();
    lp.setColor(QPalette::Base, Qt::white);
    list_->setPalette(lp);
  }
  // The first widths may use a viewport that has not taken its final size; the Resize filter sets
  // them again once it has.
  applyColumnWidths();
  // Said inside the list when a query found nothing.
  emptyText_ = new QLabel(QString::fromUtf8(kNoMatchMessage), list_->viewport());
  emptyText_->setAlignment(Qt::AlignCenter);
  // Mouse events pass through the label, so clicks still reach the list beneath it.
  emptyText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  emptyText_->setStyleSheet("color: #666666;");
  emptyText_->hide();

  const auto label = [this](const char* text, QRect where, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(where);
    l->setAlignment(align);
    return l;
  };
  label("开始日期", dlu(21, 359, 39, 8));
  label("结束日期", dlu(93, 359, 39, 8));
  const auto datePicker = [this](int id, QRect where) {
    auto* d = new QDateEdit(QDate::currentDate(), this);
    d->setObjectName(QString::number(id));
    d->setGeometry(where);
    d->setCalendarPopup(true);
    d->setDisplayFormat("yyyy-MM-dd");
    d->setAutoFillBackground(true);
    return d;
  };
  start_ = datePicker(IDC_START, dlu(21, 371, 59, 15));
  end_ = datePicker(IDC_END, dlu(92, 371, 59, 15));

  newestFirst_ = new QCheckBox("时间逆序", this);
  newestFirst_->setObjectName(QString::number(IDC_NEWEST_FIRST));
  newestFirst_->setGeometry(dlu(168, 358, 48, 10));
  // Newest first is the default order.
  newestFirst_->setChecked(true);

  filter_ = new QComboBox(this);
  filter_->setObjectName(QString::number(IDC_FILTER));
  filter_->setGeometry(dlu(165, 372, 65, 14));
  filter_->addItems({"全部记录", "成功记录", "失败记录"});
  // runQuery casts this index straight to ResultFilter, so the item order must match that enum's
  // values.
  filter_->setCurrentIndex(0);

  // The search fields share the classic ID field's place: a part of the
  // name, then a part of the ID number.
  const auto searchField = [this](int id, const char* hint, QRect where) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    e->setGeometry(where);
    e->setPlaceholderText(QString::fromUtf8(hint));
    e->setClearButtonEnabled(true);
    QPalette ip = e->palette();
    ip.setColor(QPalette::Base, Qt::white);
    e->setPalette(ip);
    // Enter in either search field runs the searching query, the one that reports its messages.
    connect(e, &QLineEdit::returnPressed, this, [this] { searchQuery(); });
    return e;
  };
  name_ = searchField(IDC_NAME_SEARCH, "姓名", dlu(252, 372, 72, 13));
  id_ = searchField(IDC_ID, "身份证号（可输入部分号码）", dlu(329, 372, 140, 13));

  const auto button = [this](int id, const char* text, QRect where) {
    auto* b = new app::CClrButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::number(id));
    b->setGeometry(where);
    // With auto-default off, focusing a button does not make it the default that Enter would
    // press.
    b->setAutoDefault(false);
    return b;
  };
  auto* search = button(IDC_SEARCH, "查询", dlu(484, 371, 73, 14));
  // A second search button, kept hidden and disabled, as older builds had it.
  auto* hiddenSearch = new QPushButton("Search", this);
  hiddenSearch->setObjectName(QString::number(IDC_SEARCH_HIDDEN));
  hiddenSearch->setGeometry(dlu(589, 372, 33, 14));
  hiddenSearch->setEnabled(false);
  hiddenSearch->hide();
  auto* remove = button(IDC_DELETE, "删除", dlu(337, 356, 54, 14));
  auto* close = button(IDC_CLOSE, "关闭", dlu(625, 370, 73, 14));
  auto* report = button(IDC_REPORT, "查看报告", dlu(484, 355, 73, 14));
  auto* exportButton = button(IDC_EXPORT, "导出", dlu(625, 355, 73, 14));

  auto* info = new QGroupBox("记录信息", this);
  info->setGeometry(dlu(407, 4, 293, 350));
  auto* cardGroup = new QGroupBox("身份证照片", this);
  cardGroup->setGeometry(dlu(422, 22, 128, 111));
  auto* liveGroup = new QGroupBox("现场照片", this);
  liveGroup->setGeometry(dlu(555, 22, 128, 111));
  cardPhoto_ = new app::PictureBox(false, this);
  cardPhoto_->setObjectName(QString::number(IDC_CARD_PHOTO));
  cardPhoto_->setGeometry(dlu(450, 41, 68, 78));
  livePhoto_ = new app::PictureBox(false, this);
  livePhoto_->setObjectName(QString::number(IDC_LIVE_PHOTO));
  livePhoto_->setGeometry(dlu(585, 41, 68, 78));

  // Each row is the field's id, its label, and its top and height in dialog units; the
  // right-aligned label ends at x 529 and the field starts at 531.
  struct Detail {
    int id;
    const char* label;
    int y, h;
  };
  static const Detail kDetails[] = {
      {IDC_NAME, "姓名：", 149, 13},          {IDC_SEX, "性别：", 173, 12},
      {IDC_BIRTH, "出生：", 196, 13},         {IDC_ID_NUMBER, "身份号码：", 219, 15},
      {IDC_VALIDITY, "有效期：", 244, 12},    {IDC_TIME, "验证时间:", 268, 12},
      {IDC_SIMILARITY, "相似度:", 290, 12},   {IDC_COLOUR_LIVENESS, "原图活体分数:", 313, 12},
      {IDC_INFRARED_LIVENESS, "红外活体分数：", 335, 12},
  };
  for (const auto& d : kDetails) {
    label(d.label, dlu(445, d.y, 84, d.h), Qt::AlignRight | Qt::AlignVCenter);
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(d.id));
    e->setGeometry(dlu(531, d.y, 125, d.h));
    e->setReadOnly(true);
    e->setFrame(true);
    QPalette ep = e->palette();
    ep.setColor(QPalette::Base, app::toQColor(background));
    e->setPalette(ep);
    // details_ pairs each id with its field and is searched linearly by detailText and
    // showDetails.
    details_.push_back({d.id, e});
  }
  clearDetails();

  connect(filter_, &QComboBox::currentIndexChanged, this, [this] { quietQuery(); });
  const auto dateChanged = [this] {
    quietQuery();
    clearDetails();
  };
  connect(start_, &QDateEdit::dateChanged, this, dateChanged);
  connect(end_, &QDateEdit::dateChanged, this, dateChanged);
  // clicked fires only on user interaction, not on setChecked, so setting the box in code runs no
  // query.
  connect(newestFirst_, &QCheckBox::clicked, this, [this] { quietQuery(); });
  connect(search, &QPushButton::clicked, this, [this] { searchQuery(); });
  connect(hiddenSearch, &QPushButton::clicked, this, [this] { searchQuery(); });
  connect(remove, &QPushButton::clicked, this, [this] { deleteStartDay(); });
  // Close goes through reject(), which also empties the list.
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
  connect(report, &QPushButton::clicked, this, [this] { openSelectedReport(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { exportList(); });
  connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { openReport(index.row()); });
  // Selection is single-row, so the first selected row is the only one.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty())
      clearDetails();
    else
      showDetails(rows.front().row());
  });
  // A reset of the list (every query) drops the selection without a notice.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { clearDetails(); });
}

void CLogBrowseDlg::applyColumnWidths() {
  // The classic shares 30 : 30 : 20, made to fill the whole width.
  const int w = list_->viewport()->width();
  // The third column takes what remains, so the three always add up to the width: 401 gives 150,
  // 150 and 101.
  list_->setColumnWidth(0, w * 3 / 8);
  list_->setColumnWidth(1, w * 3 / 8);
  list_->setColumnWidth(2, w - 2 * (w * 3 / 8));
}

bool CLogBrowseDlg::eventFilter(QObject* watched, QEvent* event) {
  // Both pointers are checked because the filter is installed before emptyText_ exists, and a
  // resize can arrive in between.
  if (list_ != nullptr && watched == list_->viewport() && event->type() == QEvent::Resize) {
    applyColumnWidths();
    if (emptyText_ != nullptr) emptyText_->setGeometry(list_->viewport()->rect());
  }
  // The event is always passed on and never consumed here.
  return QDialog::eventFilter(watched, event);
}

QString CLogBrowseDlg::emptyListText() const { return emptyText_->isHidden() ? QString() : emptyText_->text(); }

// Returns null when no child carries that id as its name.
QWidget* CLogBrowseDlg::control(int id) const { return findChild<QWidget*>(QString::number(id)); }

QString CLogBrowseDlg::detailText(int id) const {
  // An id that has no detail field gives an empty string.
  for (const auto& [did, edit] : details_)
    if (did == id) return edit->text();
  return {};
}

void CLogBrowseDlg::runQuery(bool search) {
  std::string message;
  {
    // The message is moved out of this scope so that inform runs only after the cursor has been
    // restored.
    WaitCursor wait;  // restored before any message box
    // The list is emptied first, so a refused request leaves it empty.
    model_.clear();
    clearDetails();
    emptyText_->hide();
    QueryRequest req;
    req.start = dateOf(start_->date());
    req.end = dateOf(end_->date());
    // An index of -1, meaning no current item, is clamped to 0, the first filter.
    req.filter = static_cast<ResultFilter>(std::clamp(filter_->currentIndex(), 0, 2));
    // The search texts are passed on as the UTF-8 bytes of what was typed.
    req.id = id_->text().toStdString();
    req.name = name_->text().toStdString();
    req.newestFirst = newestFirst_->isChecked();
    req.search = search;
    QueryResult result = records::runQuery(store_, req);
    message = std::move(result.message);
    // Records that were read are listed even when some of the range was
    // damaged; a refused request lists nothing.
    if (!result.refused) {
      // The empty-list label appears only when an accepted query found no records.
      emptyText_->setVisible(result.records.empty());
      model_.setRecords(std::move(result.records));
    }
  }
  // Any message the query returned is shown, whether or not the query was a search.
  if (!message.empty()) inform(fromUtf8(message));
}

void CLogBrowseDlg::showDetails(int row) {
  const ListedRecord* r = model_.record(row);
  if (r == nullptr) {
    clearDetails();
    return;
  }
  const RecordDetails d = detailsOf(*r);
  // Maps each field id to its text; the nested loop sets every field whose id matches and skips
  // ids that have no field.
  const std::pair<int, const std::string*> texts[] = {
      {IDC_TIME, &d.time},         {IDC_SIMILARITY, &d.similarity}, {IDC_COLOUR_LIVENESS, &d.colourLiveness},
      {IDC_INFRARED_LIVENESS, &d.infraredLiveness}, {IDC_NAME, &d.name}, {IDC_SEX, &d.sex},
      {IDC_BIRTH, &d.birthDate},   {IDC_ID_NUMBER, &d.idNumber},   {IDC_VALIDITY, &d.validity},
  };
  for (const auto& [id, text] : texts)
    for (const auto& [did, edit] : details_)
      if (did == id) edit->setText(fromUtf8(*text));

  // The card photo cache is named by the ID number; a number that is not a
  // well-formed ID number names no file.
  const std::filesystem::path cardPath = store_.cardPhotoPath(r->text(T::IdNumber));
  // An empty path skips loading, and the photo box is filled black instead.
  const QImage card = cardPath.empty() ? QImage() : app::loadPictureFile(cardPath.string());
  if (card.isNull())
    cardPhoto_->fillBlack();
  else
    cardPhoto_->setImage(fitted(card, cardPhoto_->size()));

  // The live picture's file is located from the record's time.
  const QImage live = app::loadPictureFile(store_.livePicturePath(r->time).string());
  if (live.isNull())
    livePhoto_->fillBlack();
  else
    livePhoto_->setImage(
        fitted(live.scaled(kPhotoWidth, kPhotoHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
               livePhoto_->size()));
}

void CLogBrowseDlg::clearDetails() {
  cardPhoto_->fillBlack();
  livePhoto_->fillBlack();
  for (const auto& [id, edit] : details_) edit->clear();
}

void CLogBrowseDlg::deleteStartDay() {
  // Only the start date's day is deleted, never the whole range.
  const QDate day = start_->date();
  // The question shows the day and that day's record count, counted before anything is deleted.
  const QString question = QString::asprintf(kDeleteQuestionFormat, day.year(), day.month(), day.day()) + "\n" +
                           QString::asprintf(kDeleteCountFormat, store_.dayRecordCount(dateOf(day)));
  // Answering No, which is the default, leaves the store untouched.
  if (!confirm(question, QString::fromUtf8(kDeleteCaption))) return;
  {
    WaitCursor wait;
    store_.deleteDay(dateOf(day));
  }
  // The list then shows what is left of the range.
  quietQuery();
}

void CLogBrowseDlg::openSelectedReport() {
  // The report button needs a selected row; without one it only shows a message.
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    inform(QString::fromUtf8(kSelectRecordMessage));
    return;
  }
  openReport(rows.front().row());
}

void CLogBrowseDlg::openReport(int row) {
  const ListedRecord* r = model_.record(row);
  // A row outside the list does nothing.
  if (r == nullptr) return;
  RecordReport report;
  {
    WaitCursor wait;
    report = reportOfRecord(store_, programFolder_, *r);
  }
  // A null picture means no report could be built, and report.problem gives the reason.
  if (report.picture.isNull()) {
    inform(fromUtf8(report.problem));
    return;
  }
  showReport(report);
}

void CLogBrowseDlg::exportList() {
  // The export writes exactly the rows currently listed.
  const std::vector<ListedRecord>& records = model_.records();
  if (records.empty()) {
    inform(QString::fromUtf8(kExportNothingMessage));
    return;
  }
  // The question carries the record count and must be confirmed before any path is asked for.
  if (!confirm(QString::asprintf(kExportQuestion, records.size()), QString::fromUtf8(kExportCaption))) return;
  const QDate a = start_->date(), b = end_->date();
  // The suggested name is the start and end dates, each as zero-padded year, month and day.
  const QString suggested = QString::asprintf("验证记录_%04d%02d%02d-%04d%02d%02d.csv", a.year(), a.month(), a.day(),
                                              b.year(), b.month(), b.day());
  QString path = askExportPath(suggested);
  // An empty path means the operator cancelled.
  if (path.isEmpty()) return;
  // ".csv" is added only when the name has no suffix at all; a name like list.txt is kept as it
  // is.
  if (QFileInfo(path).suffix().isEmpty()) path += ".csv";
  std::error_code ec;
  bool written = false;
  {
    WaitCursor wait;
    written = writeRecordsCsv(path.toStdString(), records, ec);
  }
  if (written)
    inform(QString::asprintf(kExportDoneFormat, records.size(), path.toUtf8().constData()));
  else
    inform(QString::asprintf(kExportFailedFormat, ec.message().c_str()));
}

void CLogBrowseDlg::reject() {
  // The listed records are released and the empty-list text hidden before the dialog closes.
  model_.clear();
  emptyText_->hide();
  QDialog::reject();
}

void openRecordBrowser(QWidget* parent, const std::filesystem::path& appFolder, app::Rgb background) {
  // The dialog lives on the stack and is destroyed when exec() returns.
  CLogBrowseDlg dialog(appFolder, background, parent);
  dialog.exec();
}

}  // namespace zq::records
