// Video recording exports: answer with their failure value (and apply the
// recording guard) until the recording module replaces them here.
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;

extern "C" {

ZQ_API int ZQ_CALL BeginRecordVideo(int, ZQ_HWND, const char*, int, int) {
  refusedWhileRecording("BeginRecordVideo");
  return 0;
}
ZQ_API int ZQ_CALL PauseRecordVideo(int) { return 0; }
ZQ_API int ZQ_CALL StopRecordVideo(int) { return 0; }

}  // extern "C"
