// CVerifyTipsDlg: the status overlay over the colour preview. A frameless
// top-level tool window whose black pixels are cut away by a one-bit shape
// mask, so the video shows through everywhere but the prompts and guides.
// (An X11 shape mask needs no compositor, unlike a translucent background.)
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "app/shell/overlay_model.h"
#include "app/shell/timers.h"
#include "app/shell/ui/qt_text_metrics.h"

namespace zq::app {

class CVerifyTipsDlg : public QWidget {
  Q_OBJECT
 public:
  /// `owner` is the main window; `timers` defaults to Qt timers.
  explicit CVerifyTipsDlg(QWidget* owner, std::unique_ptr<TimerHost> timers = nullptr);
  ~CVerifyTipsDlg() override;

  /// Stores the prompt; the next tick shows it.
  void ShowTips(const std::string& mainText, Rgb mainColour, const std::string& secondText,
                Rgb secondColour, bool blink);

  /// Creates the window on `screenRect`, shows it and starts the blink timer.
  void createOn(const QRect& screenRect);
  /// Moves the (created) window onto `screenRect` and redraws it.
  void placeOn(const QRect& screenRect);
  bool created() const { return created_; }

  /// One tick of the blink timer.
  void tick();

  const TipsState& tips() const { return tips_; }
  /// What the window shows: black is transparent.
  const QImage& canvas() const { return canvas_; }
  /// How the last drawn main and second texts were fitted into their areas.
  const FittedText& mainFit() const { return mainFit_.fit(lastMain_, mainRequest_); }
  const FittedText& secondFit() const { return secondFit_.fit(lastSecond_, secondRequest_); }
  TimerHost& timers() { return *timers_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  /// A full repaint: all black, then the stored texts whatever the phase.
  void repaintAll();
  void draw(const TipsContent& content);
  void applyMask();

  TipsState tips_;
  std::unique_ptr<TimerHost> timers_;
  QImage canvas_;
  bool created_ = false;
  mutable TextFitter mainFit_;
  mutable TextFitter secondFit_;
  std::string lastMain_, lastSecond_;
  FitRequest mainRequest_, secondRequest_;
};

}  // namespace zq::app
