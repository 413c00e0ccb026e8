/*
 * An empty modal dialog with a title and a fixed size of 715 x 390 small dialog units in pixels.
 */
#include "app/shell/ui/records_placeholder_dlg.h"

#include "app/shell/layout.h"

namespace zq::app {

RecordsPlaceholderDlg::RecordsPlaceholderDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("记录管理");
  const Rect size = dluToPixels(0, 0, 715, 390, kSmallDialogUnits);
  setFixedSize(size.width(), size.height());
}

}  // namespace zq::app
