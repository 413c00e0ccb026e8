// Exports whose features are not built yet: each answers with its failure
// value (and applies its recording guard) until its module replaces it here.
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;

extern "C" {

ZQ_API int ZQ_CALL GetPicture(int, const char*, int, int, int, int, int, float, int) {
  refusedWhileRecording("GetPicture");
  return 0;
}
ZQ_API int ZQ_CALL GetPictureMem(int, unsigned char*, int*, int, int, int, int, int, int, int, float, int) {
  refusedWhileRecording("GetPictureMem");
  return 0;
}
ZQ_API int ZQ_CALL GetPicturePDF(int, char*, int, int, int, int, float, int) {
  refusedWhileRecording("GetPicturePDF");
  return 0;
}

}  // extern "C"
