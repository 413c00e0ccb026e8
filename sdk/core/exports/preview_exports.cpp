// Preview: build, run, pause, stop and restore a slot's graph.
#include "sdk/core/api_lock.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::SdkState;

extern "C" {

ZQ_API int ZQ_CALL BeginVideo(int device, ZQ_HWND window, int /*reserved*/) {
  const zq::sdk::ApiLock lock;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 0;
  slot->previewWindow = window;
  // After a recording the graph still holds the stopped recording branch.
  if (slot->holdsRecordGraph()) {
    slot->StopGraph();
    slot->TearDownPreview();
  }
  if (!slot->BuildPreview()) return 0;
  return slot->RunGraph() ? 1 : 0;
}

ZQ_API int ZQ_CALL StopVideo(int device) {
  const zq::sdk::ApiLock lock;
  if (zq::sdk::refusedWhileRecording("StopVideo")) return 0;
  auto* slot = SdkState::instance().slot(device);
  return slot && slot->StopGraph() ? 1 : 0;
}

ZQ_API int ZQ_CALL PauseVideo(int device) {
  const zq::sdk::ApiLock lock;
  auto* slot = SdkState::instance().slot(device);
  return slot && slot->PauseGraph() ? 1 : 0;
}

// 0 when the preview runs again (or its rebuild failed), 1 for a bad index or
// a graph that could not be run: callers that care tell success by
// GetVideoStatus() == 2.
ZQ_API int ZQ_CALL RestoreVideo(int device, ZQ_HWND window, int /*reserved*/) {
  const zq::sdk::ApiLock lock;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 1;
  if (slot->GetGraphState() == 1) return slot->RunGraph() ? 0 : 1;
  slot->previewWindow = window;
  slot->StopGraph();
  slot->TearDownPreview();
  if (!slot->BuildPreview()) return 0;
  return slot->RunGraph() ? 0 : 1;
}

}  // extern "C"
