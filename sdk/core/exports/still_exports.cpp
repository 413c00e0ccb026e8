// Still capture into a file or the caller's memory.
#include "sdk/core/api_lock.h"
#include "sdk/core/sdk_state.h"
#include "sdk/core/still_capture.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;
using zq::sdk::StillRequest;

extern "C" {

ZQ_API int ZQ_CALL GetPicture(int device, const char* fileName, int colourMode, int quality,
                              int rotation, int resolution, int whitenLevel, float contrast,
                              int brightness) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("GetPicture")) return 0;
  // A null or empty file name is refused before any capture starts.
  if (!fileName || !*fileName) return 0;
  // The braces fill StillRequest's fields in declaration order, so the arguments must be listed in
  // that order rather than in the export's order.
  const StillRequest request{colourMode, quality, rotation, resolution,
                             whitenLevel, contrast,   brightness};
  return zq::sdk::OnGetOnePicture(device, fileName, request);
}

ZQ_API int ZQ_CALL GetPictureMem(int device, unsigned char* buffer, int* size, int quality,
                                 int colourMode, int resolution, int rotation, int, int,
                                 int whitenLevel, float contrast, int brightness) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("GetPictureMem")) return 0;
  // GetPictureMem takes quality before colourMode and rotation after resolution, and ignores its
  // two unnamed ints. Here they are rearranged into StillRequest's field order.
  const StillRequest request{colourMode, quality, rotation, resolution,
                             whitenLevel, contrast,   brightness};
  // buffer and size are handed to GetPictureMemory unchecked.
  return zq::sdk::GetPictureMemory(device, buffer, size, request);
}

}  // extern "C"
