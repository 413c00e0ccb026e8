// Library frame: binding and releasing slots, status, events, diagnostics.
#include <cstdio>
#include <cstring>

#include "sdk/core/api_lock.h"
#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::SdkState;

extern "C" {

ZQ_API int ZQ_CALL InitDll(int device) {
  const zq::sdk::ApiLock lock;
  // initSlot gets false here and true in InitDllForFI; both run under the API lock.
  return SdkState::instance().initSlot(device, false);
}

ZQ_API int ZQ_CALL InitDllForFI(int device) {
  const zq::sdk::ApiLock lock;
  return SdkState::instance().initSlot(device, true);
}

ZQ_API int ZQ_CALL UnInitDll(int device) {
  const zq::sdk::ApiLock lock;
  return SdkState::instance().releaseSlots(device);
}

ZQ_API int ZQ_CALL GetVideoStatus(int device) {
  const zq::sdk::ApiLock lock;
  auto* slot = SdkState::instance().slot(device);
  // -1 marks an unknown index, which is kept distinct from any graph state.
  return slot ? slot->GetGraphState() : -1;
}

ZQ_API int ZQ_CALL GetVEvent(int device) {
  const zq::sdk::ApiLock lock;
  auto* slot = SdkState::instance().slot(device);
  return slot ? slot->DrainEvents() : 0;
}

ZQ_API int ZQ_CALL GetLibInfo(char* buffer) {
  // Copies the whole kLibraryInfo array including its terminator, so buffer needs sizeof
  // kLibraryInfo bytes. The export returns 0 even after copying.
  if (buffer) std::memcpy(buffer, zq::sdk::kLibraryInfo, sizeof zq::sdk::kLibraryInfo);
  return 0;
}

ZQ_API int ZQ_CALL ShowErrorBox(int on) {
  // No ApiLock is taken, because the enabled flag is atomic.
  zq::sdk::setErrorBoxEnabled(on != 0);
  return on != 0 ? 1 : 0;
}

ZQ_API int ZQ_CALL SetTempDir(const char* folder) {
  const zq::sdk::ApiLock lock;
  if (zq::sdk::refusedWhileRecording("SetTempDir")) return 0;
  // A null folder stores an empty string; the export returns 0 in every case.
  SdkState::instance().tempDir = folder ? folder : "";
  return 0;
}

ZQ_API const char* ZQ_CALL GetPid(int device) {
  const zq::sdk::ApiLock lock;
  // One text per calling thread: another thread's call never rewrites the
  // text this thread was handed.
  thread_local char text[256];
  auto* slot = SdkState::instance().slot(device);
  if (!slot) {
    // An unknown index yields an empty string, never null.
    text[0] = '\0';
  } else {
    // snprintf cuts long ids so the text fits 255 characters.
    std::snprintf(text, sizeof text, "vid=%spid=%s", slot->vendorId.c_str(), slot->productId.c_str());
  }
  return text;
}

ZQ_API int ZQ_CALL _TestDll(void) {
  // The box appears even when ShowErrorBox has switched reports off.
  zq::sdk::showMessageBox("TestDll", "TestDll");
  return 0;
}

}  // extern "C"
