#include "app/shell/ui/verify_tips_dlg.h"

#include <QBitmap>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QRegion>

#include "app/shell/ui/colour_button_widget.h"
#include "app/shell/ui/qt_timer_host.h"

namespace zq::app {
namespace {

QFont tipsFont(int pixels, QFont::Weight weight) {
  QFont font;
  font.setFamilies({"Arial", "Liberation Sans", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
  font.setPixelSize(pixels);
  font.setWeight(weight);
  // Hard edges: the shape mask is one bit deep, so smoothed edges would
  // leave a dark fringe around every glyph.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

CVerifyTipsDlg::CVerifyTipsDlg(QWidget* owner, std::unique_ptr<TimerHost> timers)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      timers_(timers ? std::move(timers) : std::make_unique<QtTimerHost>()),
      mainFit_(tipsFont(kMainTextPixels, QFont::Thin)),
      secondFit_(tipsFont(kSecondTextPixels, QFont::Black)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle("VerifyTips");
  timers_->setHandler([this](int id) {
    if (id == IDT_OVERLAY_TICK) tick();
  });
}

CVerifyTipsDlg::~CVerifyTipsDlg() { timers_->stop(IDT_OVERLAY_TICK); }

void CVerifyTipsDlg::ShowTips(const std::string& mainText, Rgb mainColour,
                              const std::string& secondText, Rgb secondColour, bool blink) {
  tips_.showTips(mainText, mainColour, secondText, secondColour, blink);
}

void CVerifyTipsDlg::createOn(const QRect& screenRect) {
  created_ = true;
  placeOn(screenRect);
  show();
  timers_->start(IDT_OVERLAY_TICK, kOverlayTickMs);
}

void CVerifyTipsDlg::placeOn(const QRect& screenRect) {
  if (!created_) return;
  setGeometry(screenRect);
  if (canvas_.size() != size()) repaintAll();
  update();
}

void CVerifyTipsDlg::tick() {
  draw(tips_.tick());
  update();
}

void CVerifyTipsDlg::resizeEvent(QResizeEvent*) { repaintAll(); }

void CVerifyTipsDlg::repaintAll() {
  canvas_ = QImage(size(), QImage::Format_RGB32);
  canvas_.fill(Qt::black);
  draw(tips_.stored());
}

void CVerifyTipsDlg::draw(const TipsContent& content) {
  if (canvas_.isNull()) return;
  const OverlayGeometry g = overlayGeometry(canvas_.width(), canvas_.height());
  QPainter p(&canvas_);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setBackgroundMode(Qt::TransparentMode);
  // Both text areas are erased first, so a shorter text leaves nothing of a
  // longer one behind.
  p.fillRect(toQRect(g.textBand), Qt::black);
  p.fillRect(toQRect(g.secondTextBox), Qt::black);
  // A text too long for its area shrinks, or takes two lines, so none of it
  // runs off the video or out of the area erased before the next redraw.
  const Rect& ma = g.mainTextArea;
  mainRequest_ = {ma.width(), ma.height(), kMainTextPixels, kMainTextSmallestPixels, 2};
  const Rect& sa = g.secondTextArea;
  secondRequest_ = {sa.width(), sa.height(), kSecondTextPixels, kSecondTextSmallestPixels, 2};
  if (!content.mainText.empty()) {
    lastMain_ = content.mainText;
    p.setPen(toQColor(content.mainColour));
    drawFitted(p, toQRect(ma), mainFit_.fit(content.mainText, mainRequest_), mainFit_.metrics(), Qt::AlignLeft,
               false);
  }
  if (!content.secondText.empty()) {
    lastSecond_ = content.secondText;
    p.setPen(toQColor(content.secondColour));
    drawFitted(p, toQRect(sa), secondFit_.fit(content.secondText, secondRequest_), secondFit_.metrics(),
               Qt::AlignLeft, false);
  }
  QPen dotted(toQColor(kGuideCyan));
  dotted.setCosmetic(true);
  dotted.setWidth(1);
  dotted.setCapStyle(Qt::FlatCap);
  dotted.setDashPattern({static_cast<qreal>(kGuideDot), static_cast<qreal>(kGuideDot)});
  p.setPen(dotted);
  p.setBrush(Qt::NoBrush);
  // End points excluded, as the classic line drawing does.
  p.drawLine(QPoint(g.hLineFrom.x, g.hLineFrom.y), QPoint(g.hLineTo.x - 1, g.hLineTo.y));
  p.drawLine(QPoint(g.vLineFrom.x, g.vLineFrom.y), QPoint(g.vLineTo.x, g.vLineTo.y - 1));
  const Rect& f = g.faceFrame;
  p.drawRect(QRect(f.left, f.top, f.width() - 1, f.height() - 1));
  p.end();
  applyMask();
}

void CVerifyTipsDlg::applyMask() {
  // Visible where the canvas is not black; the mask follows every redraw.
  // (In the one-bit mask image a set bit is what the window region keeps,
  // and MaskInColor clears exactly the black pixels.)
  const QImage visible = canvas_.createMaskFromColor(qRgb(0, 0, 0), Qt::MaskInColor);
  setMask(QBitmap::fromImage(visible));
}

void CVerifyTipsDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (canvas_.size() != size()) repaintAll();
  p.drawImage(QPoint(0, 0), canvas_);
}

}  // namespace zq::app
