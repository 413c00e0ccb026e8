/*
 * CClrButton paints a QPushButton itself, using text and face colours the caller can set, with the
 * palette supplying the edge colours. Each paint copies the widget's pressed, focus, default and
 * enabled state into a ButtonState. It then fills the face, edges and text passes that buttonFace,
 * buttonRings/ringEdges and buttonTextPasses compute, and draws a dotted focus outline. toQColor
 * and toRgb convert between Rgb and QColor.
 */
#include "app/shell/ui/colour_button_widget.h"

#include <QPainter>
#include <QPen>

namespace zq::app {

QColor toQColor(Rgb c) { return QColor(c.r, c.g, c.b); }
// Alpha is dropped; each channel is 0–255 and fits uint8_t.
Rgb toRgb(const QColor& c) {
  return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
          static_cast<uint8_t>(c.blue())};
}

namespace {
QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
}  // namespace

CClrButton::CClrButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // The system colours of this desktop stand in for the classic 3-D colours.
  const QPalette p = palette();
  colours_.text = toRgb(p.color(QPalette::Active, QPalette::ButtonText));
  colours_.face = toRgb(p.color(QPalette::Active, QPalette::Button));
  colours_.disabledFace = colours_.face;
  colours_.light = toRgb(p.color(QPalette::Active, QPalette::Midlight));
  colours_.highlight = toRgb(p.color(QPalette::Active, QPalette::Light));
  colours_.shadow = toRgb(p.color(QPalette::Active, QPalette::Dark));
  colours_.darkShadow = toRgb(p.color(QPalette::Active, QPalette::Shadow));
  // Keeps the button from becoming a dialog's default just by taking focus.
  setAutoDefault(false);
}

void CClrButton::SetColours(Rgb text, Rgb face) {
  // The disabled face comes from the palette's button colour, not from the face given.
  SetColours(text, face, toRgb(palette().color(QPalette::Active, QPalette::Button)));
}

void CClrButton::SetColours(Rgb text, Rgb face, Rgb disabledFace) {
  colours_.text = text;
  colours_.face = face;
  colours_.disabledFace = disabledFace;
  update();
}

void CClrButton::paintEvent(QPaintEvent*) {
  ButtonState state;
  state.pressed = isDown();
  state.focused = hasFocus();
  state.isDefault = isDefault();
  state.disabled = !isEnabled();
  const Rect r{0, 0, width(), height()};

  QPainter painter(this);
  // Without antialiasing, each edge fill covers whole pixels only.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(toQRect(r), toQColor(buttonFace(colours_, state)));
  for (const Edge& e : ringEdges(r, buttonRings(colours_, state)))
    painter.fillRect(toQRect(e.rect), toQColor(e.colour));
  painter.setFont(font());
  // The text may be drawn more than once, each pass with its own rectangle and colour.
  for (const TextPass& pass : buttonTextPasses(r, colours_, state)) {
    painter.setPen(toQColor(pass.colour));
    painter.drawText(toQRect(pass.rect), Qt::AlignCenter | Qt::TextSingleLine, text());
  }
  if (state.focused) {
    const Rect f = focusRect(r);
    QPen pen(Qt::black);
    pen.setCosmetic(true);
    pen.setDashPattern({1, 1});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // With a cosmetic pen, drawRect covers one pixel more than the rectangle's width and height,
    // so the minus one keeps the outline inside f.
    painter.drawRect(QRect(f.left, f.top, f.width() - 1, f.height() - 1));
  }
}

}  // namespace zq::app
