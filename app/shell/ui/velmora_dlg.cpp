/*
 * The main window: builds every control from mainWindowControls() at dialog-unit positions, keeps
 * them by id in controls_, and serves as the view the core drives through id-keyed calls such as
 * setText, setChecked and the picture and overlay methods. The constructor builds and fits the
 * controls and creates the overlay; initDialog must follow to load the config, colours and layout
 * and start the core. The close command, the exit button and reject all go to core_.requestExit,
 * and the window closes only after endDialog sets ending_. Window state changes pass through
 * layout_, whose action picks hiding, restoring or one of the two layouts.
 */
#include "app/shell/ui/velmora_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "app/shell/ui/config_dlg.h"
#include "app/shell/ui/fitted_label.h"
#include "app/shell/ui/records_placeholder_dlg.h"

namespace zq::app {
namespace {

constexpr const char* kCaption = "翊澄活体人证比对";
constexpr const char* kExitQuestion = "   是否退出？\n   Really Exit System?          ";

QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

// A null timers host is replaced by a QtTimerHost; core_ is given this window, the timers and sdk_
// by reference.
CVelmoraDlg::CVelmoraDlg(std::string folder, std::unique_ptr<TimerHost> timers,
                         std::unique_ptr<TimerHost> overlayTimers)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      folder_(std::move(folder)),
      timers_(timers ? std::move(timers) : std::make_unique<QtTimerHost>()),
      core_(*this, *timers_, sdk_, folder_),
      overlayTimers_(std::move(overlayTimers)) {
  setWindowTitle("翊澄人证对比软件系统");
  setFont(dialogFont(12, true));
  resize(kNormalWidth, kNormalHeight);
  icon_ = QIcon(QString::fromStdString(folder_ + "/res/Velmora.png"));
  placeholder_ = QImage(QString::fromStdString(folder_ + "/res/EmptyPhoto.bmp"));
  // A missing placeholder file becomes a 102 x 126 black image so the photo boxes still have
  // something to show.
  if (placeholder_.isNull()) {
    placeholder_ = QImage(102, 126, QImage::Format_RGB32);
    placeholder_.fill(Qt::black);
  }
  // buildControls must come before fitControlTexts, which walks controls_.
  buildControls();
  fitControlTexts();
  overlay_ = new CVerifyTipsDlg(this, std::move(overlayTimers_));
  // Every timer tick, by id, goes to core_.onTimer.
  timers_->setHandler([this](int id) { core_.onTimer(id); });
}

CVelmoraDlg::~CVelmoraDlg() {
  // Stop timers first: nothing may tick into a half-destroyed window.
  for (int id : {IDT_RESET, IDT_CARD_POLL, IDT_OVERLAY_START, IDT_MODULE_START}) timers_->stop(id);
  delete overlay_;
  overlay_ = nullptr;
  sdk_.unbind();
}

// Each spec becomes one widget named by its id; the kind picks the class. Static controls fill
// their background so they show the palette colours loadLook sets.
void CVelmoraDlg::buildControls() {
  for (const ControlSpec& spec : mainWindowControls()) {
    const QRect where = toQRect(dluToPixels(spec.x, spec.y, spec.width, spec.height, kMainWindowUnits));
    const QString text = QString::fromUtf8(spec.text);
    QWidget* w = nullptr;
    switch (spec.kind) {
      case ControlKind::Picture:
      case ControlKind::SunkenPicture: {
        auto* box = new PictureBox(spec.kind == ControlKind::SunkenPicture, this);
        if (spec.id != IDC_BACKGROUND) box->setImage(placeholder_);
        w = box;
        break;
      }
      case ControlKind::GroupBox: {
        auto* g = new QGroupBox(text, this);
        g->setAutoFillBackground(true);
        w = g;
        break;
      }
      case ControlKind::CheckBox: {
        auto* c = new QCheckBox(text, this);
        c->setAutoFillBackground(true);
        w = c;
        break;
      }
      case ControlKind::Label: {
        auto* l = new QLabel(text, this);
        l->setAutoFillBackground(true);
        w = l;
        break;
      }
      case ControlKind::ReadOnlyEdit: {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        e->setFrame(true);
        e->setFocusPolicy(Qt::NoFocus);
        w = e;
        break;
      }
      case ControlKind::DetailText: {
        auto* d = new FittedLabel(this);
        d->setAutoFillBackground(true);
        w = d;
        break;
      }
      case ControlKind::ColourButton:
        w = new CClrButton(text, this);
        break;
    }
    // Each case of the switch sets w; the geometry is in pixels from kMainWindowUnits.
    w->setObjectName(QString::number(spec.id));
    w->setGeometry(where);
    // A repeated id would replace the earlier entry here, though both widgets stay children.
    controls_[spec.id] = w;
  }
  // Previews are native windows: the SDK draws the video into them by id.
  for (int id : {IDC_PREVIEW, IDC_IR_PREVIEW}) controls_[id]->setAttribute(Qt::WA_NativeWindow);

  // The casts rely on the specs giving IDC_IR_CHECK a checkbox and the button ids colour buttons.
  connect(static_cast<QCheckBox*>(controls_[IDC_IR_CHECK]), &QCheckBox::clicked, this, [this] {
    if (!sdk_.bound() || core_.closing()) return;  // nothing to switch without the SDK
    if (CycleHooks* cycle = core_.cycle()) cycle->onInfraredClicked();
  });
  connect(static_cast<QPushButton*>(controls_[IDC_FORMAT]), &QPushButton::clicked, this,
          [this] { core_.videoFormat(); });
  connect(static_cast<QPushButton*>(controls_[IDC_PROPERTY]), &QPushButton::clicked, this,
          [this] { core_.videoProperty(); });
  // A hook, as main sets for records, replaces the built-in dialog; without one a CDialogConfig
  // runs modally on the core's config and ini.
  connect(static_cast<QPushButton*>(controls_[IDC_CONFIG]), &QPushButton::clicked, this, [this] {
    if (hooks_.openConfig) {
      hooks_.openConfig(this);
      return;
    }
    CDialogConfig dialog(core_.config(), core_.ini(), this);
    dialog.exec();
  });
  connect(static_cast<QPushButton*>(controls_[IDC_RECORDS]), &QPushButton::clicked, this, [this] {
    if (hooks_.openRecords) {
      hooks_.openRecords(this);
      return;
    }
    RecordsPlaceholderDlg dialog(this);
    dialog.exec();
  });
  // The exit button takes the same path as the window's close command.
  connect(static_cast<QPushButton*>(controls_[IDC_EXIT]), &QPushButton::clicked, this,
          [this] { reject(); });
}

// The part of a control its text must fit in, or an empty rect where the font is left alone. A
// checkbox loses its indicator width, the label spacing and one pixel; a colour button four pixels
// each side; a plain label keeps its whole rect. FittedLabel fits itself and other kinds are
// skipped.
QRect CVelmoraDlg::textRoom(QWidget* w) const {
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    const int indicator = c->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                          c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
    return c->rect().adjusted(indicator + 1, 0, 0, 0);
  }
  if (qobject_cast<CClrButton*>(w) != nullptr) return w->rect().adjusted(4, 0, -4, 0);  // inside the rings
  if (qobject_cast<QLabel*>(w) != nullptr && qobject_cast<FittedLabel*>(w) == nullptr) return w->rect();
  return {};
}

void CVelmoraDlg::fitControlTexts() {
  // The layouts scale the controls, not the font: where a label, a checkbox
  // or a button gets narrower than its text, its font shrinks to fit.
  const QFont base = font();
  const QtTextMetrics metrics(base);
  // A point-sized font reports pixelSize -1, so QFontInfo gives the size then.
  const int preferred = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
  for (const auto& [id, w] : controls_) {
    const QRect room = textRoom(w);
    if (room.isEmpty()) continue;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
      text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
      text = l->text();
    if (text.isEmpty()) continue;
    // Height is the control's own business (a label's text is centred in it).
    const FittedText fitted = fitText(text.toStdString(), {room.width(), 1 << 20, preferred, 8, 1}, metrics);
    // Setting base whenever the text fits at full size undoes an earlier shrink once the layout
    // grows again.
    if (fitted.pixelSize == preferred) {
      w->setFont(base);
    } else {
      w->setFont(metrics.fontAt(fitted.pixelSize));
    }
  }
}

// Null for an unknown id; the view methods below use this and qobject_cast so an unknown or
// wrong-kind id does nothing.
QWidget* CVelmoraDlg::control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CVelmoraDlg::loadLook() {
  // The background picture at its own size; a missing file leaves it empty.
  auto* background = static_cast<PictureBox*>(controls_[IDC_BACKGROUND]);
  const QImage picture(QString::fromStdString(folder_ + "/res/GUI.jpg"));
  background->setRealSizeImage(picture);
  const Rgb bg = core_.config().background();
  // Only these five buttons get the colours; the configured background is read, so loadConfig must
  // already have run.
  for (int id : {IDC_FORMAT, IDC_RECORDS, IDC_EXIT, IDC_PROPERTY, IDC_CONFIG})
    static_cast<CClrButton*>(controls_[id])->SetColours({0, 0, 0}, bg);
  // Static controls draw their text over the background colour.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, toQColor(bg));
  pal.setColor(QPalette::Base, toQColor(bg));
  pal.setColor(QPalette::Button, toQColor(bg));  // a checkbox fills with its button colour
  pal.setColor(QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::Text, Qt::black);
  // FittedLabel is a QLabel, so the detail line takes this palette too.
  for (const auto& [id, w] : controls_) {
    if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) || qobject_cast<QCheckBox*>(w) ||
        qobject_cast<QLineEdit*>(w))
      w->setPalette(pal);
  }
  // The checkbox's own box stays white so its state reads at a glance.
  QPalette check = pal;
  check.setColor(QPalette::Base, Qt::white);
  controls_[IDC_IR_CHECK]->setPalette(check);
  // Group boxes take the same panel style as the configuration dialog.
  const QString groupStyle = groupBoxStyle(bg);
  for (const auto& [id, w] : controls_)
    if (qobject_cast<QGroupBox*>(w)) w->setStyleSheet(groupStyle);
  // Around a picture smaller than a full screen: a dark ground that suits it.
  QPalette own = palette();
  own.setColor(QPalette::Window, QColor(8, 36, 64));
  setPalette(own);
}

// Config first, since loadLook and the layout choice read it; the preview's native window is
// created before core_.start so the SDK has a window id to draw into.
void CVelmoraDlg::initDialog(const std::string& sdkFile) {
  setWindowIcon(icon_);
  core_.loadConfig();
  setWindowTitle(QString::fromUtf8(kCaption));
  loadLook();
  // A screen too small for the normal window gets the full-screen layout,
  // which scales every control, rather than a window cut at both sides.
  const QSize usable = usableScreenSize();
  // layout_ keeps whether the normal window fits the usable area, for later size notices.
  layout_.setNormalFits(normalWindowFits(usable.width(), usable.height()));
  if (startFullScreen(core_.config().fullscreen, usable.width(), usable.height())) {
    ApplyLayout(true);
  } else {
    // The normal layout: 1100 x 700, centred on the screen.
    const QSize screenPixels = screenSize();
    const Rect window = layoutTarget(false, screenPixels.width(), screenPixels.height()).window;
    move(window.left, window.top);
  }
  // A non-zero gray_live starts with the infrared box checked.
  setChecked(IDC_IR_CHECK, core_.config().gray_live != 0);
  controlWindow(IDC_PREVIEW);  // created now so the SDK can draw into it
  core_.start(sdkFile);
}

// A valid screenOverride_ wins; otherwise the window's screen, then the primary screen, then the
// normal window size when there is no screen at all.
QSize CVelmoraDlg::screenSize() const {
  if (screenOverride_.isValid()) return screenOverride_;
  const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  return s != nullptr ? s->geometry().size() : QSize(kNormalWidth, kNormalHeight);
}

QSize CVelmoraDlg::usableScreenSize() const {
  if (screenOverride_.isValid()) return screenOverride_;
  const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  // Without panels and docks: a window behind a panel is cut as well.
  return s != nullptr ? s->availableGeometry().size() : QSize(kNormalWidth, kNormalHeight);
}

// The factors t.sx and t.sy apply to each child's current geometry. Children that are windows of
// their own are skipped. beginApply and endApply wrap every change made here, the window's own
// setGeometry included.
void CVelmoraDlg::ApplyLayout(bool fullScreen) {
  const QSize screenPixels = screenSize();
  const LayoutTarget t = layoutTarget(fullScreen, screenPixels.width(), screenPixels.height());
  layout_.beginApply(fullScreen);
  setGeometry(toQRect(t.window));
  bool anyChild = false;
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr || child->isWindow()) continue;
    anyChild = true;
    const QRect g = child->geometry();
    const Rect scaled = scaleRect({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}, t.sx, t.sy);
    child->setGeometry(toQRect(scaled));
  }
  // Previews and overlay are moved only when some child was scaled.
  if (anyChild) {
    core_.previewsFollowLayout();
    followPreview();
  }
  // Fonts are refitted because every text room changed size.
  fitControlTexts();
  layout_.endApply();
}

void CVelmoraDlg::bringToFront() {
  if (ending_) return;
  // Only the minimized bit is cleared, so a maximized or full-screen state is kept.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  // requestActivate asks the native window as well.
  if (QWindow* w = windowHandle()) w->requestActivate();
}

void CVelmoraDlg::onSizeNotice(LayoutSwitch::Notice notice) {
  // layout_ turns the notice into at most one action.
  switch (layout_.onSizeNotice(notice)) {
    case LayoutSwitch::Action::Minimize:
      if (overlay_ != nullptr) overlay_->hide();
      break;
    case LayoutSwitch::Action::ReturnFromMinimize:
      // The prompts come back with the window.
      if (overlay_ != nullptr && overlay_->created() && !ending_) {
        followPreview();
        overlay_->show();
      }
      break;
    case LayoutSwitch::Action::LayoutFull:
      ApplyLayout(true);
      break;
    case LayoutSwitch::Action::LayoutNormal:
      ApplyLayout(false);
      break;
    case LayoutSwitch::Action::None:
      break;
  }
}

void CVelmoraDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const Qt::WindowStates state = windowState();
  // Minimized is tested first because the state flags can combine it with maximized; full screen
  // counts as Other.
  if (state & Qt::WindowMinimized)
    onSizeNotice(LayoutSwitch::Notice::Minimized);
  else if (state & Qt::WindowMaximized)
    onSizeNotice(LayoutSwitch::Notice::Maximized);
  else if (state & Qt::WindowFullScreen)
    onSizeNotice(LayoutSwitch::Notice::Other);
  else
    onSizeNotice(LayoutSwitch::Notice::Restored);
}

void CVelmoraDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The overlay follows every move of the window.
  followPreview();
}

void CVelmoraDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  layout_.setShown();
}

void CVelmoraDlg::closeEvent(QCloseEvent* event) {
  // The window's close command is an exit request like the exit button.
  if (ending_) {
    event->accept();
    return;
  }
  // Ignored and turned into an exit request; only after endDialog does a close go through.
  event->ignore();
  reject();
}

// Empty, so an accept from a default button or the Enter key leaves the main window open.
void CVelmoraDlg::accept() {}

void CVelmoraDlg::reject() {
  if (ending_) return;
  // The core decides; the window ends only when endDialog is called.
  core_.requestExit();
}

QRect CVelmoraDlg::previewScreenRect() const {
  const QWidget* preview = controls_.at(IDC_PREVIEW);
  // In global coordinates, as the overlay is placed on screen.
  return QRect(preview->mapToGlobal(QPoint(0, 0)), preview->size());
}

void CVelmoraDlg::followPreview() {
  if (overlay_ != nullptr && overlay_->created()) overlay_->placeOn(previewScreenRect());
}

// ---- ShellView ----------------------------------------------------------

void CVelmoraDlg::messageBox(const std::string& text) {
  const QString qtext = QString::fromStdString(text);
  if (hooks_.message) {
    hooks_.message(qtext);
    return;
  }
  // Parented only when the window is visible, so a message shown before the window has no hidden
  // parent.
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), qtext, QMessageBox::Ok,
                  isVisible() ? this : nullptr);
  box.exec();
}

bool CVelmoraDlg::confirmExit() {
  if (hooks_.confirmExit) return hooks_.confirmExit();
  QMessageBox box(QMessageBox::Question, "Confirm Exit", QString::fromUtf8(kExitQuestion),
                  QMessageBox::Yes | QMessageBox::No, this);
  // No is the default, so pressing Enter does not exit.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

ZQ_HWND CVelmoraDlg::controlWindow(int id) {
  QWidget* w = control(id);
  // winId creates the native window when it does not exist yet; an unknown id gives 0.
  return w != nullptr ? static_cast<ZQ_HWND>(w->winId()) : 0;
}

Placement CVelmoraDlg::controlClient(int id) {
  QWidget* w = control(id);
  // The client area always starts at 0, 0; an unknown id gives a default Placement.
  return w != nullptr ? Placement{0, 0, w->width(), w->height()} : Placement{};
}

void CVelmoraDlg::setText(int id, const std::string& utf8) {
  // Only edits and the detail label take text; other ids are ignored.
  if (auto* e = qobject_cast<QLineEdit*>(control(id)))
    e->setText(QString::fromStdString(utf8));
  else if (auto* d = qobject_cast<FittedLabel*>(control(id)))
    d->setText(QString::fromStdString(utf8));
}

void CVelmoraDlg::setChecked(int id, bool checked) {
  if (auto* c = qobject_cast<QCheckBox*>(control(id))) c->setChecked(checked);
}

bool CVelmoraDlg::isChecked(int id) {
  auto* c = qobject_cast<QCheckBox*>(control(id));
  return c != nullptr && c->isChecked();
}

void CVelmoraDlg::setControlEnabled(int id, bool enabled) {
  if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void CVelmoraDlg::drawPictureFile(int id, const std::string& path, bool stretch) {
  // qobject_cast gives null for an id that is not a picture box, and DrawPictureFile then does
  // nothing.
  DrawPictureFile(qobject_cast<PictureBox*>(control(id)), QString::fromStdString(path), stretch);
}

void CVelmoraDlg::showPlaceholder(int id) {
  if (auto* p = qobject_cast<PictureBox*>(control(id))) p->setImage(placeholder_);
}

void CVelmoraDlg::fillBlack(int id) {
  if (auto* p = qobject_cast<PictureBox*>(control(id))) p->fillBlack();
}

void CVelmoraDlg::showTips(const std::string& mainText, Rgb mainColour,
                           const std::string& secondText, Rgb secondColour, bool blink) {
  if (overlay_ != nullptr) overlay_->ShowTips(mainText, mainColour, secondText, secondColour, blink);
}

void CVelmoraDlg::setTopmost(bool on) {
  // Changing the hint on the native window keeps it mapped, in place.
  if (QWindow* w = windowHandle())
    w->setFlag(Qt::WindowStaysOnTopHint, on);
  else
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void CVelmoraDlg::createOverlay() {
  // A second call does nothing once the overlay is created, as does any call after destroyOverlay.
  if (overlay_ != nullptr && !overlay_->created()) overlay_->createOn(previewScreenRect());
}

void CVelmoraDlg::destroyOverlay() {
  // overlay_ is cleared so every later overlay call sees null and skips.
  delete overlay_;
  overlay_ = nullptr;
}

void CVelmoraDlg::postIdentifyResult(const IdentifyResult& result) {
  // Queued, so the core gets the result from the event loop after the current call returns; the
  // lambda holds its own copy of result.
  QMetaObject::invokeMethod(this, [this, result] { core_.deliverIdentifyResult(result); },
                            Qt::QueuedConnection);
}

void CVelmoraDlg::endDialog() {
  // Set before done, so closeEvent lets the close through and reject, bringToFront and the restore
  // from minimize stop acting.
  ending_ = true;
  QDialog::done(QDialog::Rejected);
}

}  // namespace zq::app
