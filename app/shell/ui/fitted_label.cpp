/*
 * A label that paints its text through a cached TextFitter instead of QLabel's own painting, so
 * the text shrinks toward kSmallestPixels or takes a second line to stay inside textArea.
 */
#include "app/shell/ui/fitted_label.h"

#include <QEvent>
#include <QPainter>

namespace zq::app {

FittedLabel::FittedLabel(QWidget* parent) : QLabel(parent), fitter_(font()) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::NoFocus);
}

QRect FittedLabel::textArea() const {
  // A little room at the sides, as an edit keeps.
  return contentsRect().adjusted(2, 0, -2, 0);
}

const FittedText& FittedLabel::fitted() {
  const QRect area = textArea();
  // A point-sized font reports pixelSize -1, so the preferred size then comes from QFontInfo.
  const int preferred = font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize();
  return fitter_.fit(text().toStdString(), {area.width(), area.height(), preferred, kSmallestPixels, 2});
}

void FittedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // The fitter measures with its own copy of the font, so a font change needs a new fitter.
  if (event->type() == QEvent::FontChange) fitter_ = TextFitter(font());
}

void FittedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  drawFitted(p, textArea(), fitted(), fitter_.metrics(), Qt::AlignHCenter, true);
}

}  // namespace zq::app
