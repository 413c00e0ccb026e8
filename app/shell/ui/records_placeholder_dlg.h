// The record browser's window until the record store comes: the modal
// "记录管理" dialog, empty.
#pragma once

#include <QDialog>

namespace zq::app {

class RecordsPlaceholderDlg : public QDialog {
  Q_OBJECT
 public:
  explicit RecordsPlaceholderDlg(QWidget* parent = nullptr);
};

}  // namespace zq::app
