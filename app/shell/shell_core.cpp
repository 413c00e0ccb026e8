/*
 * ShellCore ties the main window's view, timers and SDK binding to the loaded config.ini values,
 * and runs start-up, timer dispatch, exit and teardown. start publishes the object in a
 * process-wide atomic pointer, which is how IdentifyResultCallback reaches it from any thread. The
 * callback posts each result through the view, and deliverIdentifyResult hands it to the
 * verification cycle on the UI thread. Setting closing_ at the start of teardown silences both
 * paths before the SDK is released.
 */
#include "app/shell/shell_core.h"

#include <cstdio>
#include <exception>
#include <type_traits>

namespace zq::app {
namespace {
std::atomic<ShellCore*> g_resultTarget{nullptr};
}  // namespace

ShellCore::ShellCore(ShellView& view, TimerHost& timers, SdkBinding& sdk, std::string folder)
    : view_(view), timers_(timers), sdk_(sdk), folder_(std::move(folder)), ini_(configPath(folder_)) {}

ShellCore::~ShellCore() {
  ShellCore* self = this;
  // Clears the published target only while it still points at this object, so destroying one shell
  // never unpublishes another.
  g_resultTarget.compare_exchange_strong(self, nullptr);
}

ShellCore* ShellCore::resultTarget() { return g_resultTarget.load(); }

void ShellCore::loadConfig() {
  configWarnings_.clear();
  config_ = loadAppConfig(ini_, &configWarnings_);
}

void ShellCore::start(const std::string& sdkFile) {
  // Bind errors go through message, so they are journalled. When binding fails, the camera steps
  // are skipped, but the overlay timer, the target and the prompt below still run.
  if (sdk_.bind(sdkFile, [this](const std::string& text) { message(text); })) {
    timers_.start(IDT_MODULE_START, kModuleStartMs);
    // The && short-circuits: beginVideo is not tried once initDllForFI returns 0.
    const bool opened = sdk_.initDllForFI(2) != 0 &&
                        sdk_.beginVideo(2, view_.controlWindow(IDC_PREVIEW), 0) != 0;
    if (opened) {
      // Placed by the box as laid out: a layout applied before the window was
      // shown has not reached the box's X window yet, whose size the SDK
      // would take (the full-screen layout left a black band under the
      // picture).
      const Placement colour = view_.controlClient(IDC_PREVIEW);
      sdk_.setPosi(2, 0, 0, colour.width, colour.height);
    } else {
      config_.color_live = -1;  // liveness unavailable for this run, not written
      config_.gray_live = 0;
      // Unchecked and disabled, so the operator cannot switch infrared liveness back on for this
      // run.
      view_.setChecked(IDC_IR_CHECK, false);
      view_.setControlEnabled(IDC_IR_CHECK, false);
      message(kCameraFailedText);
    }
  }
  timers_.start(IDT_OVERLAY_START, kOverlayStartMs);
  // Published only at the end of start-up; any callback before this finds nullptr and is dropped.
  g_resultTarget.store(this);
  view_.showTips(kFirstPrompt, {0, 255, 0}, "", {0, 0, 255}, true);
}

void ShellCore::message(const std::string& text) {
  // Noted before the box opens: the box waits for OK, the journal must not.
  if (journal_) journal_("message", text);
  view_.messageBox(text);
}

void ShellCore::onTimer(int id) {
  if (id == IDT_OVERLAY_START) {
    // The overlay start is periodic, so stopping it on the first tick makes the overlay get
    // created only once.
    timers_.stop(IDT_OVERLAY_START);
    view_.createOverlay();
    return;
  }
  // Only the cycle's four timers are forwarded; any other id, such as IDT_OVERLAY_TICK, is ignored
  // here.
  if (id == IDT_MODULE_START || id == IDT_CARD_POLL || id == IDT_RESET || id == IDT_DEVICE_RETRY) {
    if (cycle_ == nullptr) {
      timers_.stop(id);  // nobody to serve it: no idle wake-ups
      return;
    }
    cycle_->onTimer(id);
  }
}

bool ShellCore::requestExit() {
  if (!view_.confirmExit()) return false;
  // Timers are stopped before teardown so no tick reaches the cycle while the SDK is released.
  timers_.stop(IDT_RESET);
  timers_.stop(IDT_CARD_POLL);
  timers_.stop(IDT_OVERLAY_START);
  timers_.stop(IDT_DEVICE_RETRY);
  teardown();
  return true;
}

void ShellCore::teardown() {
  // Set first, so results arriving during the releases are dropped by both IdentifyResultCallback
  // and deliverIdentifyResult.
  closing_.store(true);
  // The releases below must not keep the window from closing whatever fails.
  try {
    if (cycle_ != nullptr) cycle_->onTeardown();
    sdk_.zqrcUnit();
    sdk_.zqfiStopDetectFace(2);
    sdk_.zqfiStopDetectFace(3);
    sdk_.zqfiRelease();
    sdk_.unInitDll(2);
    sdk_.unInitDll(3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Velmora: teardown: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Velmora: teardown failed\n");
  }
  // Outside the try, so the overlay is destroyed and the dialog ended even when a release throws.
  view_.destroyOverlay();
  view_.endDialog();
}

void ShellCore::videoFormat() {
  if (!sdk_.bound()) return;
  const int w0 = sdk_.getVParam(2, 1), h0 = sdk_.getVParam(2, 2);
  sdk_.formatDlgForPreview(2);
  const int w1 = sdk_.getVParam(2, 1), h1 = sdk_.getVParam(2, 2);
  // A format left unchanged by the dialog keeps the preview where it is.
  if (w1 == w0 && h1 == h0) return;
  const Placement client = view_.controlClient(IDC_PREVIEW);
  const Placement p = fitFormat(w1, h1, client.width, client.height);
  sdk_.setPosi(2, p.x, p.y, p.width, p.height);
}

void ShellCore::videoProperty() {
  if (sdk_.bound()) sdk_.propertyDlgForPreview(2);
}

void ShellCore::previewsFollowLayout() {
  if (!sdk_.bound()) return;
  const Placement colour = view_.controlClient(IDC_PREVIEW);
  sdk_.setPosi(2, 0, 0, colour.width, colour.height);
  const Placement infrared = view_.controlClient(IDC_IR_PREVIEW);
  sdk_.setPosi(3, 0, 0, infrared.width, infrared.height);
}

void ShellCore::deliverIdentifyResult(const IdentifyResult& result) {
  // A result posted before the exit but delivered after closing_ was set is dropped here.
  if (closing_.load() || cycle_ == nullptr) return;
  cycle_->onIdentifyResult(result);
}

static_assert(std::is_same_v<decltype(&IdentifyResultCallback), ZQ_IdentifyResultCallback>,
              "the callback must have the SDK's callback type");

void IdentifyResultCallback(float similarity, float colourLiveness, float infraredLiveness,
                            int state) {
  ShellCore* target = ShellCore::resultTarget();
  // Checked here too, so no post is made once the exit has begun.
  if (target == nullptr || target->closing()) return;
  target->view().postIdentifyResult({similarity, colourLiveness, infraredLiveness, state});
}

}  // namespace zq::app
