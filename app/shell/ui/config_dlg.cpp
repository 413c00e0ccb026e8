/*
 * Builds the configuration dialog at fixed dialog-unit positions, fills its three numeric edits
 * and three checkboxes from the settings through formFromConfig, and on the confirm button passes
 * form() to saveConfigForm. Each edit, checkbox and button carries its numeric id as object name,
 * so edit(), checkBox() and button() find it by that id with findChild. save() shows the resulting
 * message, through the message hook or else a modal box, and closes only when no key was refused.
 * The close button accepts without saving. groupBoxStyle and dialogFont also serve the main
 * window.
 */
#include "app/shell/ui/config_dlg.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpressionValidator>

#include "app/shell/layout.h"

namespace zq::app {
namespace {

// Converts a rectangle given in small-dialog units to pixels; Rect's left, top, width() and
// height() map straight onto QRect's constructor.
QRect dlu(int x, int y, int w, int h) {
  const Rect r = dluToPixels(x, y, w, h, kSmallDialogUnits);
  return QRect(r.left, r.top, r.width(), r.height());
}

}  // namespace

// The same %1 fills both the panel and the title, so the title sits on the panel colour across the
// border line; margin-top leaves room above the panel for the title to overlap.
QString groupBoxStyle(Rgb background) {
  return QString("QGroupBox { background-color: %1; border: 1px solid rgba(255, 255, 255, 160);"
                 " border-radius: 3px; margin-top: 7px; }"
                 "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                 " left: 8px; padding: 0 3px; background-color: %1; color: black; }")
      .arg(toQColor(background).name());
}

// Families are tried in list order, so a glyph the first face lacks comes from a later one; the
// size is set in pixels to match the pixel geometry of the dialogs.
QFont dialogFont(int pixelSize, bool serif) {
  QFont font;
  if (serif)
    font.setFamilies({"SimSun", "NSimSun", "AR PL UMing CN", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
  else
    font.setFamilies({"Tahoma", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "DejaVu Sans"});
  font.setPixelSize(pixelSize);
  return font;
}

CDialogConfig::CDialogConfig(AppConfig& config, IniFile& ini, QWidget* parent)
    : QDialog(parent), config_(config), ini_(ini) {
  setWindowTitle("系统配置");
  setFont(dialogFont(12, false));
  // The 292 x 189 dialog-unit box converted to pixels; the size is fixed because every child below
  // is placed at an absolute position inside it.
  const Rect size = dluToPixels(0, 0, 292, 189, kSmallDialogUnits);
  setFixedSize(size.width(), size.height());

  // Labels, the group box and the checkboxes draw on the background colour.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, toQColor(config_.background()));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  // Without auto-fill the palette's Window colour set above would not be painted behind the
  // children.
  setAutoFillBackground(true);

  auto* group = new QGroupBox("人脸验证", this);
  group->setGeometry(dlu(7, 6, 278, 148));
  group->setStyleSheet(groupBoxStyle(config_.background()));
  const auto label = [this](const char* text, QRect where) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(where);
    return l;
  };
  const auto numberEdit = [this](int id, QRect where) {
    auto* e = new QLineEdit(this);
    // This object name is what edit(id) looks up.
    e->setObjectName(QString::number(id));
    e->setGeometry(where);
    // Digits only, empty included, so no range is checked while typing; ranges are checked by
    // saveConfigForm. The validator is parented to the edit and goes with it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    return e;
  };
  label("验证门限:", dlu(20, 24, 72, 10));
  threshold_ = numberEdit(1012, dlu(96, 22, 50, 13));
  label("（厂家建议门限值为70）", dlu(152, 24, 126, 10));
  label("验证超时失败时间:", dlu(20, 46, 76, 10));
  timeout_ = numberEdit(1014, dlu(96, 44, 50, 13));
  label("秒", dlu(152, 46, 20, 10));
  label("自动复位状态时间:", dlu(20, 68, 76, 10));
  resetTime_ = numberEdit(1015, dlu(96, 66, 50, 13));
  label("秒", dlu(152, 68, 20, 10));

  const auto check = [this](int id, const char* text, QRect where) {
    auto* c = new QCheckBox(QString::fromUtf8(text), this);
    c->setObjectName(QString::number(id));
    c->setGeometry(where);
    return c;
  };
  report_ = check(1085, "是否生成报告", dlu(20, 90, 200, 12));
  colourLive_ = check(1084, "是否进行彩色活体检测", dlu(20, 108, 200, 12));
  keepInfo_ = check(1083, "复位后是否在界面保留身份证和验证信息", dlu(20, 126, 250, 12));

  ok_ = new CClrButton("确定", this);
  ok_->setObjectName("1072");
  ok_->setGeometry(dlu(70, 162, 60, 18));
  close_ = new CClrButton("关闭", this);
  close_->setObjectName("1");
  close_->setGeometry(dlu(162, 162, 60, 18));
  for (CClrButton* b : {ok_, close_})
    b->SetColours({0, 0, 0}, config_.background(), config_.disabledFace());
  connect(ok_, &QPushButton::clicked, this, &CDialogConfig::save);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  // Filled only after every control exists. The colour-liveness checkbox is also enabled or
  // disabled from the form, and form() reads that enabled state back.
  const ConfigForm f = formFromConfig(config_);
  threshold_->setText(QString::fromStdString(f.threshold));
  timeout_->setText(QString::fromStdString(f.timeout));
  resetTime_->setText(QString::fromStdString(f.resetTime));
  keepInfo_->setChecked(f.showInfoAlways);
  colourLive_->setChecked(f.colourLive);
  colourLive_->setEnabled(f.colourLiveEnabled);
  report_->setChecked(f.getReport);
}

ConfigForm CDialogConfig::form() const {
  ConfigForm f;
  f.threshold = threshold_->text().toStdString();
  f.timeout = timeout_->text().toStdString();
  f.resetTime = resetTime_->text().toStdString();
  f.showInfoAlways = keepInfo_->isChecked();
  f.colourLive = colourLive_->isChecked();
  f.colourLiveEnabled = colourLive_->isEnabled();
  f.getReport = report_->isChecked();
  return f;
}

QLineEdit* CDialogConfig::edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }
QCheckBox* CDialogConfig::checkBox(int id) const { return findChild<QCheckBox*>(QString::number(id)); }
CClrButton* CDialogConfig::button(int id) const { return findChild<CClrButton*>(QString::number(id)); }

void CDialogConfig::save() {
  SaveProblems problems;
  // saveConfigForm writes the values it takes and lists the refused keys in problems; the message
  // text is built from the same problems, so success and refusal share one box.
  saveConfigForm(config_, form(), ini_, &problems);
  const std::string text = saveMessage(problems);
  // With a hook set, no modal box blocks the call.
  if (messageHook_) {
    messageHook_(QString::fromStdString(text));
  } else {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, this);
    box.exec();
  }
  // No refused key: the dialog closes through accept.
  if (problems.refusedKeys.empty()) {
    accept();
    return;
  }
  // A refused value stays in its edit, selected, for the operator to mend;
  // the dialog stays open (the values taken are already in force).
  QLineEdit* first = problems.refusedKeys.front() == "threshold" ? threshold_
                     : problems.refusedKeys.front() == "timeout" ? timeout_
                                                                 : resetTime_;
  first->setFocus();
  first->selectAll();
}

}  // namespace zq::app
