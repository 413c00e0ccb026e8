// Video recording: begin, pause or resume, and stop a slot's recording.
#include <climits>
#include <cstring>

#include "sdk/core/api_lock.h"
#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::SdkState;

namespace {

// The longest file name a recording accepts (the platform's path limit).
constexpr size_t kMaxFileName = PATH_MAX - 1;

// Pause and stop act on the slot that records: another slot's graph has no
// recording to pause or finish, and stopping it would lift the recording
// guard while the real recording went on.
bool recordsOn(const SdkState& state, int device) { return state.recording.device == device; }

}  // namespace

extern "C" {

ZQ_API int ZQ_CALL BeginRecordVideo(int device, ZQ_HWND window, const char* fileName, int width, int height) {
  const zq::sdk::ApiLock lock;
  if (zq::sdk::refusedWhileRecording("BeginRecordVideo")) return 0;
  auto& state = SdkState::instance();
  auto* slot = state.slot(device);
  if (!slot) return 0;
  if (!fileName || !*fileName || std::strlen(fileName) > kMaxFileName) {
    zq::sdk::reportError("BeginRecordVideo: file name empty or too long");
    return 0;
  }
  slot->StopGraph();
  slot->TearDownPreview();
  slot->ReleaseAll();
  slot->previewWindow = window;
  const bool graphCreated = slot->CreateGraph();
  const int built = slot->BuildRecordGraph(state.recording, fileName, width, height, true);
  if (built == -1) return -1;
  if (!graphCreated || built != 1) return 0;
  if (!slot->StartCapture(state.recording)) return 0;
  state.recording.device = device;
  return 1;
}

ZQ_API int ZQ_CALL PauseRecordVideo(int device) {
  const zq::sdk::ApiLock lock;
  auto& state = SdkState::instance();
  if (state.recordingState == zq::sdk::kIdle) {
    zq::sdk::reportError("没有正在录制视频 PauseRecordVideo");
    return 0;
  }
  auto* slot = state.slot(device);
  if (!slot) return 0;
  if (!recordsOn(state, device)) {
    zq::sdk::reportError("没有正在录制视频 PauseRecordVideo");
    return 0;
  }
  return slot->PauseCapture(state.recording) ? 1 : 0;
}

ZQ_API int ZQ_CALL StopRecordVideo(int device) {
  const zq::sdk::ApiLock lock;
  auto& state = SdkState::instance();
  if (state.recordingState == zq::sdk::kIdle) {
    zq::sdk::reportError("没有正在录制视频 StopRecordVideo");
    return 0;
  }
  auto* slot = state.slot(device);
  if (!slot) return 0;
  if (!recordsOn(state, device)) {
    zq::sdk::reportError("没有正在录制视频 StopRecordVideo");
    return 0;
  }
  return slot->StopCapture(state.recording) ? 1 : 0;
}

}  // extern "C"
