// The report picture of one record, fitted into a window the operator can
// resize, with buttons to save it to a file of their choice or print it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

#include "app/shell/app_config.h"

class QPrinter;

namespace zq::records {

class ReportViewer : public QDialog {
  Q_OBJECT
 public:
  /// `suggestedName` is offered as the file name when saving.
  ReportViewer(QImage report, QString suggestedName, app::Rgb background, QWidget* parent = nullptr);

  /// The operator's answers go through these, so tests can give them:
  /// `askSavePath` returns the chosen file ("" when cancelled), `askPrinter`
  /// sets the printer up (false when cancelled), `inform` shows a message.
  std::function<QString(const QString& suggested)> askSavePath;
  std::function<bool(QPrinter& printer)> askPrinter;
  std::function<void(const QString& text)> inform;

  const QImage& report() const { return report_; }

  /// Saves the picture (JPEG, or PNG for a .png name; .jpg is added to a
  /// name without either) as a whole with mode 0600: it holds personal data.
  /// Tells the operator when it fails and why.
  bool saveAs(const QString& path);
  /// Asks for a file and saves there.
  void save();
  /// Asks for a printer and prints the picture fitted onto one page.
  void print();
  /// Prints onto a printer that is already set up; false when it cannot start.
  bool printOn(QPrinter& printer) const;

 private:
  QImage report_;
  QString suggestedName_;
};

}  // namespace zq::records
