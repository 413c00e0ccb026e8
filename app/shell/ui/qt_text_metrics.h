// Text fitting measured with Qt's font metrics, and the fitted lines drawn.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRect>
#include <map>
#include <memory>
#include <string>

#include "app/shell/text_fit.h"

namespace zq::app {

/// Measures with `font` (its face, weight and style) at each pixel size.
class QtTextMetrics : public TextMetrics {
 public:
  explicit QtTextMetrics(QFont font) : font_(std::move(font)) {}
  int advance(std::string_view utf8, int pixelSize) const override;
  int lineSpacing(int pixelSize) const override;
  /// `font` at `pixelSize`.
  QFont fontAt(int pixelSize) const;

 private:
  QFont font_;
};

/// Remembers the last fit, so a redraw of an unchanged text (the overlay's
/// blink) measures nothing.
class TextFitter {
 public:
  explicit TextFitter(QFont font) : metrics_(std::move(font)) {}
  const FittedText& fit(const std::string& utf8, const FitRequest& request);
  const QtTextMetrics& metrics() const { return metrics_; }

 private:
  QtTextMetrics metrics_;
  std::string text_;
  FitRequest request_{-1, -1, 0, 0, 0};
  FittedText fitted_;
};

/// Draws fitted lines in `area`: each line aligned by `horizontal`
/// (Qt::AlignLeft or Qt::AlignHCenter), the block at the top or centred
/// vertically.
void drawFitted(QPainter& painter, const QRect& area, const FittedText& text, const QtTextMetrics& metrics,
                Qt::Alignment horizontal, bool centreVertically);

}  // namespace zq::app
