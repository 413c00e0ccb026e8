// CClrButton: the owner-drawn colour push button of all windows of the
// program. Draws the plan of colour_button_model.h.
#pragma once

#include <QColor>
#include <QPushButton>

#include "app/shell/colour_button_model.h"

namespace zq::app {

QColor toQColor(Rgb c);
Rgb toRgb(const QColor& c);

class CClrButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CClrButton(const QString& text, QWidget* parent = nullptr);

  /// Text and face colour; the disabled face becomes the system button face.
  void SetColours(Rgb text, Rgb face);
  void SetColours(Rgb text, Rgb face, Rgb disabledFace);
  const ButtonColours& colours() const { return colours_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ButtonColours colours_;
};

}  // namespace zq::app
