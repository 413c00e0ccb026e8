// The verification detail line: a read-only text centred in its box that
// shrinks, or takes a second line, rather than losing its ends.
#pragma once

#include <QLabel>

#include "app/shell/ui/qt_text_metrics.h"

namespace zq::app {

class FittedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit FittedLabel(QWidget* parent = nullptr);

  /// The fit of the current text in the current box.
  const FittedText& fitted();
  /// The box the text must stay inside, in the label's coordinates.
  QRect textArea() const;
  /// The fonts' measure.
  const QtTextMetrics& metrics() const { return fitter_.metrics(); }

  /// Smallest font size it shrinks to.
  static constexpr int kSmallestPixels = 9;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TextFitter fitter_;
};

}  // namespace zq::app
