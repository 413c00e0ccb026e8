// CLogBrowseDlg, "记录管理": lists the stored verifications of a date range,
// filtered by result and searched by name and by part of an ID number, shows
// the details and both photos of the selected record, opens its report
// picture (double-click or "查看报告"), exports the list to a CSV file and
// deletes the records of one day. The query and the texts are
// record_query.h's; this class only moves them to and from the widgets.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/records/record_query.h"
#include "app/records/result_report_ui.h"
#include "app/shell/app_config.h"
#include "app/shell/layout.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace zq::app {
class PictureBox;
}

namespace zq::records {

/// The list's rows: each owns its record.
class RecordListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  void setRecords(std::vector<ListedRecord> records);
  void clear() { setRecords({}); }
  const ListedRecord* record(int row) const;
  const std::vector<ListedRecord>& records() const { return records_; }

 private:
  std::vector<ListedRecord> records_;
};

class CLogBrowseDlg : public QDialog {
  Q_OBJECT
 public:
  /// Control ids of the dialog, by which tests and the main window find them.
  enum Control {
    IDC_LIST = 1055, IDC_START = 1024, IDC_END = 1027, IDC_NEWEST_FIRST = 1056, IDC_FILTER = 1014,
    IDC_ID = 1006, IDC_SEARCH = 1067, IDC_SEARCH_HIDDEN = 1062, IDC_DELETE = 1005, IDC_CLOSE = 2,
    IDC_CARD_PHOTO = 1063, IDC_LIVE_PHOTO = 1030, IDC_NAME = 1019, IDC_SEX = 1020, IDC_BIRTH = 1022,
    IDC_ID_NUMBER = 1025, IDC_VALIDITY = 1026, IDC_TIME = 1059, IDC_SIMILARITY = 1060,
    IDC_COLOUR_LIVENESS = 1061, IDC_INFRARED_LIVENESS = 1064,
    // Added to the classic dialog: the name search, the report and the export.
    IDC_NAME_SEARCH = 1070, IDC_REPORT = 1071, IDC_EXPORT = 1072,
  };

  /// `appFolder` holds id_logs; `background` is the program's background colour.
  CLogBrowseDlg(std::filesystem::path appFolder, app::Rgb background, QWidget* parent = nullptr);

  /// Message boxes go through these, so tests can answer them. `inform`
  /// shows a message with an OK button; `confirm` asks Yes/No (No by default).
  std::function<void(const QString& text)> inform;
  std::function<bool(const QString& text, const QString& caption)> confirm;
  /// Asks where to export the list ("" when cancelled).
  std::function<QString(const QString& suggested)> askExportPath;
  /// Shows a record's report picture (the report viewer, modal).
  std::function<void(const RecordReport& report)> showReport;

  /// The folder of the program's res/ (the report form); the executable's
  /// folder unless set.
  void setProgramFolder(std::filesystem::path folder) { programFolder_ = std::move(folder); }

  /// The dialog units for a screen of this many available pixels: the
  /// classic 6 x 13 when the dialog fits, smaller units (and font) on a
  /// smaller screen, such as 1024 x 768, so that no control is cut off.
  static app::DialogBaseUnits unitsFor(int screenWidth, int screenHeight);

  QWidget* control(int id) const;
  RecordListModel& model() { return model_; }
  /// The text of a detail field.
  QString detailText(int id) const;
  app::PictureBox* cardPhoto() const { return cardPhoto_; }
  app::PictureBox* livePhoto() const { return livePhoto_; }

  /// The two queries: the quiet one on any change of the filter, the dates or
  /// the order; the search one from the search button (reports its messages).
  void quietQuery() { runQuery(false); }
  void searchQuery() { runQuery(true); }
  void deleteStartDay();
  void showDetails(int row);
  void clearDetails();
  /// The report picture of the record in `row`, or the reason there is none.
  void openReport(int row);
  void openSelectedReport();
  /// Exports the listed records after the operator confirms that the file
  /// holds personal data.
  void exportList();
  /// The text the empty list shows ("" while it is hidden).
  QString emptyListText() const;

 protected:
  void reject() override;

 private:
  void build(app::Rgb background);
  void runQuery(bool search);
  void applyColumnWidths();
  bool eventFilter(QObject* watched, QEvent* event) override;

  RecordStore store_;
  std::filesystem::path programFolder_;
  app::Rgb background_;
  RecordListModel model_;
  QTableView* list_ = nullptr;
  QDateEdit* start_ = nullptr;
  QDateEdit* end_ = nullptr;
  QCheckBox* newestFirst_ = nullptr;
  QComboBox* filter_ = nullptr;
  QLineEdit* id_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* emptyText_ = nullptr;
  app::PictureBox* cardPhoto_ = nullptr;
  app::PictureBox* livePhoto_ = nullptr;
  std::vector<std::pair<int, QLineEdit*>> details_;
};

/// Opens the record browser modally over `parent` (the main window's "记录管理").
void openRecordBrowser(QWidget* parent, const std::filesystem::path& appFolder, app::Rgb background);

}  // namespace zq::records
