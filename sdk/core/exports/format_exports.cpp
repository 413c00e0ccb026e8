// Camera formats and parameters: the format and property dialogs, capture
// size and compression, the capability list, the picture's place in the
// preview window, the preset region and a read-back of size and rotation.
#include "sdk/core/camera_formats.h"
#include "sdk/core/dialog_plugin_loader.h"
#include "sdk/core/error_report.h"
#include "sdk/core/api_lock.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using namespace zq;
using zq::sdk::refusedWhileRecording;
using zq::sdk::reportError;
using zq::sdk::SdkState;

namespace {

// Returns null when the plugin is missing or says it cannot show dialogs, so callers need only one
// null check.
const plugins::DialogPluginApi* dialogsIfShowable() {
  const plugins::DialogPluginApi* plugin = sdk::dialogPlugin();
  return plugin && plugin->canShowDialogs() ? plugin : nullptr;
}

}  // namespace

extern "C" {

ZQ_API int ZQ_CALL FormatDlgForPreview(int device) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("FormatDlgForPreview")) return 0;
  auto* slot = SdkState::instance().slot(device);
  // A slot without a builder has no graph to reconfigure.
  if (!slot || !slot->builder()) return 0;
  // The preview is stopped and torn down before the format dialog, so a chosen format is applied
  // to a stream that is not running. The preview is rebuilt and run afterwards, whether or not a
  // dialog appeared.
  slot->StopGraph();
  slot->TearDownPreview();
  auto config = slot->findCaptureStreamConfig();
  if (!config) {
    reportError("Builder FindInterface Error!");
    slot->TearDownPreview();
    return 0;
  }
  int count = 0;
  // A failed count query or zero capabilities skips the dialog, but the preview is still rebuilt
  // and 1 is returned.
  const bool hasPages = media::succeeded(config->getNumberOfCapabilities(count)) && count > 0;
  if (hasPages) {
    if (auto* dialogs = dialogsIfShowable())
      dialogs->showFormatDialog(slot->previewWindow, config.get());
  }
  // The config interface is released before BuildPreview rebuilds the graph.
  config.reset();
  slot->BuildPreview();
  slot->RunGraph();
  return 1;
}

// Unlike FormatDlgForPreview, this export is not refused while recording and leaves the graph
// running.
ZQ_API int ZQ_CALL PropertyDlgForPreview(int device) {
  const zq::sdk::ApiLock lock;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 0;
  auto filter = slot->videoCaptureFilter();
  if (!filter) {
    reportError("No Find Video!");
    return 0;
  }
  auto controls = filter->queryCameraControls();
  if (!controls) return 0;
  auto* dialogs = dialogsIfShowable();
  // Returns 0 when no plugin can show dialogs or when the dialog reports failure.
  if (!dialogs || !dialogs->showPropertyDialog(slot->previewWindow, controls.get())) return 0;
  return 1;
}

ZQ_API int ZQ_CALL GetVCaps(int device, char* buffer) {
  const zq::sdk::ApiLock lock;
  auto* slot = SdkState::instance().slot(device);
  if (!slot || !slot->builder()) return 0;
  // The old list is cleared first, so a failed lookup leaves the slot with an empty list.
  slot->capabilityList.clear();
  auto filter = slot->videoCaptureFilter();
  auto config =
      slot->builder()->findStreamConfig(media::PinCategory::Capture, media::MajorType::Video, filter);
  // Falls back to the preview pin when the filter offers no capture pin.
  if (!config)
    config = slot->builder()->findStreamConfig(media::PinCategory::Preview, media::MajorType::Video,
                                               filter);
  if (!config) {
    reportError("Builder FindInterface Error!");
    slot->TearDownPreview();
    return 0;
  }
  slot->capabilityList = sdk::buildCapabilityList(*config);
  config.reset();
  // Only the first capability's text goes into buffer, limited to ZQ_VCAPS_BUFFER_SIZE. The full
  // list stays in the slot, and a null buffer still returns 1.
  if (!slot->capabilityList.empty() && buffer)
    sdk::copyCapabilityText(slot->capabilityList.front(), buffer, ZQ_VCAPS_BUFFER_SIZE);
  return 1;
}

ZQ_API int ZQ_CALL SetVFormat(int device, int width, int height) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("SetVFormat")) return 0;
  auto* slot = SdkState::instance().slot(device);
  if (!slot || !slot->hasGraph() || !slot->builder()) return 0;
  auto config = slot->findCaptureStreamConfig();
  if (!config) return 0;
  media::MediaType format;
  if (!media::succeeded(config->getFormat(format))) {
    reportError("SC GetFormat Error!");
    return 0;
  }
  // When the size is already the same, the export returns 1 at once without stopping the preview.
  if (format.width == width && format.height == height) return 1;
  slot->StopGraph();
  slot->TearDownPreview();
  format.width = width;
  format.height = height;
  if (!media::succeeded(config->setFormat(format))) {
    reportError("SC SetFormat Error!");
    return 0;
  }
  config.reset();
  slot->BuildPreview();
  slot->RunGraph();
  return 1;
}

ZQ_API int ZQ_CALL SetMJPG(int device, int mjpg) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("SetMJPG")) return 0;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 0;
  // The value is only stored here; no graph is rebuilt.
  slot->compressionPreference = mjpg;
  return 1;
}

ZQ_API int ZQ_CALL GetVParam(int device, int kind) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("GetVParam")) return 0;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 0;
  // Kinds 1 and 2 return the grabber's copies of the last frame size, and kind 3 maps the rotation
  // code through vparamRotation. Any other kind gives 0.
  switch (kind) {
    case 1: return slot->grabberCallback.frameWidthCopy;
    case 2: return slot->grabberCallback.frameHeightCopy;
    case 3: return sdk::vparamRotation(slot->rotationCode);
    default: return 0;
  }
}

ZQ_API int ZQ_CALL SetPrest(int device, int x1, int y1, int x2, int y2) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("SetPrest")) return 0;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) slot = SdkState::instance().slot(1);
  auto& cb = slot->grabberCallback;
  // A box with equal x or equal y values clears the preset region with flag 0 and still returns 1.
  if (x1 == x2 || y1 == y2) {
    cb.setPresetRegion(0, 0, 0, 0, 0);
    return 1;
  }
  int p[4];
  // The box arrives in shown (rotated) coordinates and is mapped back into frame coordinates using
  // the rotation code and the frame size.
  sdk::presetFromShown(slot->rotationCode, cb.frameWidth, cb.frameHeight, x1, y1, x2, y2, p);
  cb.setPresetRegion(p[0], p[1], p[2], p[3], 1);
  return 1;
}

ZQ_API int ZQ_CALL SetPosi(int device, int left, int top, int width, int height) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("SetPosi")) return 0;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 0;
  // The position is stored even without a graph, but in that case the export returns 0.
  slot->windowLeft = left;
  slot->windowTop = top;
  slot->windowWidth = width;
  slot->windowHeight = height;
  if (!slot->hasGraph()) return 0;
  auto window = slot->videoWindow();
  // When the slot has no cached window, the export asks the graph for one. The slot's window
  // reference is dropped after positioning.
  if (!window) window = slot->graph()->queryVideoWindow();
  if (!window) {
    reportError("The graph is invalid!");
    return 0;
  }
  window->setWindowPosition(left, top, width, height);
  slot->dropVideoWindow();
  return 1;
}

}  // extern "C"
