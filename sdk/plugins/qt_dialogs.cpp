// The SDK's Qt dialogs: the capture-format dialog, the camera-property
// dialog and the message box of the diagnostic report. Built as a plugin of
// its own so that libZQscan.so does not depend on Qt.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "sdk/core/camera_formats.h"
#include "sdk/plugins/dialog_plugin.h"

namespace {

using namespace zq;

// Counts a display as present only when DISPLAY or WAYLAND_DISPLAY is set to a non-empty value; a
// variable that is set but empty counts as absent.
bool hasDisplayEnvironment() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// Set before our own application is constructed: QCoreApplication::instance()
// is already visible to other threads while its constructor runs.
std::atomic<bool> g_ownApplication{false};

/// The host's QApplication, or one of our own when the host is no Qt program
/// but a display is there. Null when neither can be had.
QApplication* application() {
  // A host that runs a widget application gets that application back; a host that runs only a
  // QCoreApplication or QGuiApplication fails the cast and falls to the next check.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // A second Qt application cannot be created next to an existing one, and one without a display
  // could not show anything, so both cases give null.
  if (QCoreApplication::instance() || !hasDisplayEnvironment()) return nullptr;
  // These are static because QApplication keeps references to argc and argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "ZQScan";
  static char* argv[] = {name, nullptr};
  // Lives as long as the process: Qt cannot be torn down and started again.
  g_ownApplication = true;
  // Never deleted; later calls find it through QCoreApplication::instance() at the first check and
  // reuse it.
  return new QApplication(argc, argv);
}

// A null application gives false, so this check also covers the case where no application could be
// had.
bool onGuiThread(QApplication* app) { return app && QThread::currentThread() == app->thread(); }

/// Keeps the dialog above the caller's preview window; the returned wrapper
/// of that window lives as long as the dialog.
std::unique_ptr<QWindow> attachToOwner(QDialog& dialog, media::WindowHandle owner) {
  dialog.setWindowModality(Qt::ApplicationModal);
  // Only on X11 is the owner handle wrapped as a foreign window; a null owner or any other
  // platform leaves the dialog without a transient parent and returns null.
  if (!owner || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  // Forces the native window to be created so that windowHandle() below is not null.
  dialog.winId();
  std::unique_ptr<QWindow> foreign(QWindow::fromWinId(WId(owner)));
  if (foreign && dialog.windowHandle()) dialog.windowHandle()->setTransientParent(foreign.get());
  return foreign;
}

// Removes every colon from the subtype name and trims the surrounding whitespace before it is
// shown.
QString subtypeLabel(uint32_t code) {
  QString name = QString::fromLatin1(sdk::subtypeName(code));
  name.remove(QLatin1Char(':'));
  return name.trimmed();
}

// ---- capture format -------------------------------------------------------

class FormatDialog : public QDialog {
 public:
  // Indices whose getStreamCaps fails are skipped, so positions in caps_ need not match capability
  // indices; combo items store positions in caps_, never capability indices.
  explicit FormatDialog(media::StreamConfig& config) : config_(config) {
    setWindowTitle(QStringLiteral("视频格式"));
    setObjectName(QStringLiteral("zqFormatDialog"));
    int count = 0;
    // A failed count is treated as zero capabilities, which leaves both combos empty and makes
    // apply() a no-op.
    if (!media::succeeded(config.getNumberOfCapabilities(count))) count = 0;
    for (int i = 0; i < count; ++i) {
      media::StreamCaps caps;
      if (media::succeeded(config.getStreamCaps(i, caps))) caps_.push_back(caps.type);
    }
    media::MediaType current;
    // The current format only preselects entries; if it cannot be read, the first subtype and
    // first size stay selected.
    haveCurrent_ = media::succeeded(config.getFormat(current));

    auto* group = new QGroupBox(QStringLiteral("视频格式"));
    auto* form = new QFormLayout(group);
    subtypes_ = new QComboBox;
    subtypes_->setObjectName(QStringLiteral("subtype"));
    sizes_ = new QComboBox;
    sizes_->setObjectName(QStringLiteral("size"));
    rate_ = new QLabel;
    form->addRow(QStringLiteral("颜色空间/压缩:"), subtypes_);
    form->addRow(QStringLiteral("输出大小:"), sizes_);
    form->addRow(QStringLiteral("帧率:"), rate_);
    status_ = new QLabel;
    status_->setStyleSheet(QStringLiteral("color: #b00020"));

    // Adds one entry per distinct subtype, in order of first appearance, with the subtype code as
    // its item data.
    for (const auto& c : caps_)
      if (subtypes_->findData(c.subtype) < 0) subtypes_->addItem(subtypeLabel(c.subtype), c.subtype);
    // Connected after the subtypes are filled, so only the preselection below triggers a refill.
    connect(subtypes_, &QComboBox::currentIndexChanged, this, [this] { fillSizes(); });
    connect(sizes_, &QComboBox::currentIndexChanged, this, [this] { showRate(); });
    if (haveCurrent_) {
      int s = subtypes_->findData(current.subtype);
      if (s >= 0) subtypes_->setCurrentIndex(s);
    }
    // Explicit refill, because setCurrentIndex emits nothing when the preselected subtype is
    // already at index 0.
    fillSizes();
    if (haveCurrent_) {
      // The loop does not break, so the last size matching the current width and height wins; with
      // no match, the first size stays selected.
      for (int i = 0; i < sizes_->count(); ++i) {
        const auto& c = caps_[size_t(sizes_->itemData(i).toInt())];
        if (c.width == current.width && c.height == current.height) sizes_->setCurrentIndex(i);
      }
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::Apply);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Apply)->setText(QStringLiteral("应用"));
    // OK closes the dialog only when the camera accepts the format; a refusal keeps it open with
    // the status text showing.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      if (apply()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply sets the format but leaves the dialog open.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { apply(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(status_);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(340);
  }

  /// Sets the chosen capability on the camera; false when it refuses.
  bool apply() {
    const int i = sizes_->currentIndex();
    // Having no size selected, which happens only when there are no capabilities, counts as
    // success and sets nothing.
    if (i < 0) return true;
    const media::MediaType& chosen = caps_[size_t(sizes_->itemData(i).toInt())];
    if (!media::succeeded(config_.setFormat(chosen))) {
      status_->setText(QStringLiteral("摄像头不接受该视频格式"));
      return false;
    }
    status_->clear();
    return true;
  }

 private:
  void fillSizes() {
    // Clearing and the first addItem each emit currentIndexChanged, so showRate already runs
    // during the refill; the final call covers a subtype with no sizes.
    sizes_->clear();
    const uint32_t subtype = subtypes_->currentData().toUInt();
    for (size_t i = 0; i < caps_.size(); ++i)
      if (caps_[i].subtype == subtype)
        sizes_->addItem(QStringLiteral("%1 × %2").arg(caps_[i].width).arg(caps_[i].height), int(i));
    showRate();
  }
  void showRate() {
    const int i = sizes_->currentIndex();
    if (i < 0) {
      rate_->clear();
      return;
    }
    const auto& c = caps_[size_t(sizes_->itemData(i).toInt())];
    // Frames per second are computed as 1e7 divided by the interval; for example, 333333 gives
    // 30.00. An interval of zero or less shows a dash.
    rate_->setText(c.frameInterval > 0
                       ? QStringLiteral("%1 帧/秒").arg(1e7 / double(c.frameInterval), 0, 'f', 2)
                       : QStringLiteral("—"));
  }

  // Refers to the caller's object, which runDialog keeps alive for the whole modal run.
  media::StreamConfig& config_;
  std::vector<media::MediaType> caps_;
  bool haveCurrent_ = false;
  QComboBox* subtypes_;
  QComboBox* sizes_;
  QLabel* rate_;
  QLabel* status_;
};

// ---- camera properties ------------------------------------------------------

QString controlLabel(const std::string& name) {
  static const std::map<QString, QString> known = {
      {QStringLiteral("brightness"), QStringLiteral("亮度")},
      {QStringLiteral("contrast"), QStringLiteral("对比度")},
      {QStringLiteral("saturation"), QStringLiteral("饱和度")},
      {QStringLiteral("hue"), QStringLiteral("色调")},
      {QStringLiteral("gamma"), QStringLiteral("伽玛")},
      {QStringLiteral("sharpness"), QStringLiteral("清晰度")},
      {QStringLiteral("gain"), QStringLiteral("增益")},
      {QStringLiteral("white balance temperature"), QStringLiteral("白平衡")},
      {QStringLiteral("backlight compensation"), QStringLiteral("逆光对比")},
      {QStringLiteral("exposure time, absolute"), QStringLiteral("曝光")},
      {QStringLiteral("exposure (absolute)"), QStringLiteral("曝光")},
      {QStringLiteral("power line frequency"), QStringLiteral("电力线频率")},
  };
  const QString raw = QString::fromUtf8(name.c_str());
  // The lookup uses the lower-cased name; names that are not in the table are shown exactly as the
  // camera gives them.
  auto it = known.find(raw.toLower());
  return it == known.end() ? raw : it->second;
}

class PropertyDialog : public QDialog {
 public:
  explicit PropertyDialog(media::CameraControls& controls) : controls_(controls) {
    setWindowTitle(QStringLiteral("视频属性"));
    setObjectName(QStringLiteral("zqPropertyDialog"));
    // A snapshot taken once when the dialog opens; Cancel restores from it, while every widget
    // change is sent to the camera at once through set().
    original_ = controls.list();

    auto* group = new QGroupBox(QStringLiteral("视频处理放大器"));
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& c : original_) {
      auto* label = new QLabel(controlLabel(c.name));
      grid->addWidget(label, row, 0);
      if (c.isBoolean) {
        auto* box = new QCheckBox;
        box->setObjectName(QStringLiteral("control-%1").arg(c.id));
        box->setChecked(c.value != 0);
        connect(box, &QCheckBox::toggled, this, [this, id = c.id](bool on) { set(id, on ? 1 : 0); });
        grid->addWidget(box, row, 1);
        // Reset only moves the widget; its toggled signal then sends the default to the camera,
        // and a widget already at its default emits nothing.
        resetters_.push_back([box, def = c.defaultValue] { box->setChecked(def != 0); });
      } else {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("control-%1").arg(c.id));
        slider->setRange(c.minimum, c.maximum);
        // A step of zero or less is clamped to 1; the page step is ten steps.
        slider->setSingleStep(std::max(1, c.step));
        slider->setPageStep(std::max(1, c.step) * 10);
        // The value is set before any connection is made, so opening the dialog sends nothing to
        // the camera.
        slider->setValue(c.value);
        auto* spin = new QSpinBox;
        spin->setRange(c.minimum, c.maximum);
        spin->setSingleStep(std::max(1, c.step));
        spin->setValue(c.value);
        spin->setMinimumWidth(70);
        // The slider and spin box mirror each other without looping, because setValue with an
        // unchanged value emits nothing. Spin-box edits reach the camera through the slider's
        // valueChanged.
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        connect(slider, &QSlider::valueChanged, this, [this, id = c.id](int v) { set(id, v); });
        grid->addWidget(slider, row, 1);
        grid->addWidget(spin, row, 2);
        resetters_.push_back([slider, def = c.defaultValue] { slider->setValue(def); });
      }
      ++row;
    }
    // With no controls, a single note spanning all three columns takes the place of the rows.
    if (original_.empty())
      grid->addWidget(new QLabel(QStringLiteral("该摄像头没有可调节的属性")), 0, 0, 1, 3);

    auto* defaults = new QPushButton(QStringLiteral("默认值"));
    connect(defaults, &QPushButton::clicked, this, [this] {
      for (auto& reset : resetters_) reset();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->addButton(defaults, QDialogButtonBox::ResetRole);
    // OK keeps the values that have already been sent.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
      // Cancel puts back what the camera had when the dialog opened.
      for (const auto& c : original_) controls_.set(c.id, c.value);
      reject();
    });

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(group);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    // The height is 120 plus 38 per control, capped at 560; for example, 5 controls give 310.
    resize(460, std::min(120 + 38 * int(original_.size()), 560));
  }

 private:
  void set(uint32_t id, int value) { controls_.set(id, value); }

  media::CameraControls& controls_;
  std::vector<media::CameraControl> original_;
  std::vector<std::function<void()>> resetters_;
};

template <typename Dialog, typename Target>
bool runDialog(media::WindowHandle owner, Target* target) {
  QApplication* app = application();
  // Fails for a null target, or when the call is not on the application's thread, including when
  // no application exists.
  if (!target || !onGuiThread(app)) return false;
  Dialog dialog(*target);
  // Held until the function returns, so the foreign window stays alive while it is the dialog's
  // transient parent.
  auto ownerWindow = attachToOwner(dialog, owner);
  dialog.move(30, 30);
  // Blocks in a local event loop; the result is true whether the user confirms or cancels.
  dialog.exec();
  return true;
}

// May create the plugin's own application as a side effect of checking.
bool canShowDialogs() { return onGuiThread(application()); }

bool showFormatDialog(media::WindowHandle owner, media::StreamConfig* config) {
  return runDialog<FormatDialog>(owner, config);
}

bool showPropertyDialog(media::WindowHandle owner, media::CameraControls* controls) {
  return runDialog<PropertyDialog>(owner, controls);
}

bool showMessageBox(const char* text, const char* caption) {
  // Unlike the dialogs, this never calls application(), so it never creates an application.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Only a host that runs its own Qt application has an event loop to show
  // boxes in; the application opened for the dialogs runs only inside them.
  if (!app || g_ownApplication || !text) return false;
  const QString body = QString::fromUtf8(text);
  const QString title =
      caption && *caption ? QString::fromUtf8(caption) : QStringLiteral("ZQScan");
  // On the application's thread, the box blocks until the user dismisses it.
  if (onGuiThread(app)) {
    QMessageBox::information(nullptr, title, body);
    return true;
  }
  // From a streaming thread: waiting for the user here could deadlock against
  // a user-interface thread that is stopping this very stream, so the box is
  // handed to the user-interface thread and the frame goes on.
  QMetaObject::invokeMethod(
      app, [title, body] { QMessageBox::information(nullptr, title, body); }, Qt::QueuedConnection);
  // Off that thread, true is returned as soon as the box is queued to the application's thread,
  // before the user sees it.
  return true;
}

// The initializer order follows the struct's fields: version first, then the four functions.
const plugins::DialogPluginApi kApi = {plugins::kDialogPluginVersion, canShowDialogs,
                                       showFormatDialog, showPropertyDialog, showMessageBox};

}  // namespace

// C linkage and default visibility let the loader find the entry by its plain name; the returned
// table is static and stays valid while the plugin is loaded.
extern "C" __attribute__((visibility("default"))) const zq::plugins::DialogPluginApi* zqDialogPlugin() {
  return &kApi;
}
