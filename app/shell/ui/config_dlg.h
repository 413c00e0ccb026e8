// CDialogConfig: the configuration dialog ("系统配置"). Shows six settings
// and writes the changed ones to config.ini when saved.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <functional>

#include "app/shell/app_config.h"
#include "app/shell/ui/colour_button_widget.h"

namespace zq::app {

class CDialogConfig : public QDialog {
  Q_OBJECT
 public:
  using MessageHook = std::function<void(const QString&)>;

  CDialogConfig(AppConfig& config, IniFile& ini, QWidget* parent = nullptr);

  /// Replaces the "保存配置成功" message box (tests).
  void setMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }

  ConfigForm form() const;
  QLineEdit* edit(int id) const;
  QCheckBox* checkBox(int id) const;
  CClrButton* button(int id) const;

  /// Button 1072 "确定": saves what is in range and closes; a value out of
  /// its range is refused with a message and the dialog stays open on it.
  void save();

 private:
  AppConfig& config_;
  IniFile& ini_;
  MessageHook messageHook_;
  QLineEdit* threshold_ = nullptr;
  QLineEdit* timeout_ = nullptr;
  QLineEdit* resetTime_ = nullptr;
  QCheckBox* report_ = nullptr;
  QCheckBox* colourLive_ = nullptr;
  QCheckBox* keepInfo_ = nullptr;
  CClrButton* ok_ = nullptr;
  CClrButton* close_ = nullptr;
};

/// Style of the program's group boxes: a panel of the background colour under
/// an etched line that carries the title.
QString groupBoxStyle(Rgb background);

/// The font the program's dialogs use for their pixel size (Chinese-capable).
QFont dialogFont(int pixelSize, bool serif);

}  // namespace zq::app
