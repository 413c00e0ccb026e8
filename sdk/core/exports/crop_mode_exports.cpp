// Crop behaviour of a slot: which box the preview draws and still capture cuts.
#include "sdk/core/api_lock.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;
using zq::sdk::SdkState;

extern "C" {

ZQ_API int ZQ_CALL setAutoCrop(int device, int on) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("setAutoCrop")) return 0;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 0;
  // Any nonzero on selects crop mode 3; zero turns cropping off.
  slot->grabberCallback.cropMode = on != 0 ? 3 : 0;
  return 1;
}

ZQ_API int ZQ_CALL SetMode(int device, int kind, int a3, int a4, int a5, int a6, int a7) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("SetMode")) return 0;
  auto* slot = SdkState::instance().slot(device);
  if (!slot) return 0;
  auto& cb = slot->grabberCallback;
  // Crop mode is cleared before the range check, so a kind outside 0..6 returns 0 with cropping
  // already off.
  cb.cropMode = 0;
  if (kind < 0 || kind > 6) return 0;
  // The four numbers only apply to kind 6. Every other kind stores zeros, so no earlier box
  // remains.
  const int numbers[4] = {kind == 6 ? a3 : 0, kind == 6 ? a4 : 0, kind == 6 ? a5 : 0,
                          kind == 6 ? a6 : 0};
  for (int i = 0; i < 4; ++i) cb.mode6Numbers[i] = numbers[i];
  // Only kinds 5 and 6 keep a7 as their parameter; lower kinds store 0.
  cb.modeParameter = kind >= 5 ? a7 : 0;
  cb.cropMode = kind;
  return 1;
}

}  // extern "C"
