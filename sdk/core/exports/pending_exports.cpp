// Exports whose features are not built yet: each answers with its failure
// value (and applies its recording guard) until its module replaces it here.
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;

extern "C" {

ZQ_API int ZQ_CALL DrawImageForPreview(ZQ_HDC, const char*, int, int) { return 0; }
ZQ_API int ZQ_CALL SetTurn(int, int) { refusedWhileRecording("SetTurn");
  return 0; }
ZQ_API int ZQ_CALL GetTurn(int) { refusedWhileRecording("GetTurn");
  return 0; }
ZQ_API int ZQ_CALL FormatDlgForPreview(int) { refusedWhileRecording("FormatDlgForPreview");
  return 0; }
ZQ_API int ZQ_CALL PropertyDlgForPreview(int) { return 0; }
ZQ_API int ZQ_CALL GetVCaps(int, char*) { return 0; }
ZQ_API int ZQ_CALL SetVFormat(int, int, int) { refusedWhileRecording("SetVFormat");
  return 0; }
ZQ_API int ZQ_CALL SetMJPG(int, int) { refusedWhileRecording("SetMJPG");
  return 0; }
ZQ_API int ZQ_CALL GetVParam(int, int) { refusedWhileRecording("GetVParam");
  return 0; }
ZQ_API int ZQ_CALL SetPrest(int, int, int, int, int) { refusedWhileRecording("SetPrest");
  return 0; }
ZQ_API int ZQ_CALL SetPosi(int, int, int, int, int) { refusedWhileRecording("SetPosi");
  return 0; }
ZQ_API int ZQ_CALL GetPicture(int, const char*, int, int, int, int, int, float, int) {
  refusedWhileRecording("GetPicture");
  return 0;
}
ZQ_API int ZQ_CALL GetPictureMem(int, unsigned char*, int*, int, int, int, int, int, int, int, float, int) {
  refusedWhileRecording("GetPictureMem");
  return 0;
}
ZQ_API int ZQ_CALL setAutoCrop(int, int) { refusedWhileRecording("setAutoCrop");
  return 0; }
ZQ_API int ZQ_CALL SetMode(int, int, int, int, int, int, int) { refusedWhileRecording("SetMode");
  return 0; }
ZQ_API int ZQ_CALL BeginPDF(void) { refusedWhileRecording("BeginPDF");
  return 0; }
ZQ_API int ZQ_CALL GetPicturePDF(int, char*, int, int, int, int, float, int) {
  refusedWhileRecording("GetPicturePDF");
  return 0;
}
ZQ_API int ZQ_CALL DelPicturePDF(unsigned int) { return 0; }
ZQ_API int ZQ_CALL EndPDF(const char*) { refusedWhileRecording("EndPDF");
  return 0; }
ZQ_API int ZQ_CALL BeginRecordVideo(int, ZQ_HWND, const char*, int, int) {
  refusedWhileRecording("BeginRecordVideo");
  return 0;
}
ZQ_API int ZQ_CALL PauseRecordVideo(int) { return 0; }
ZQ_API int ZQ_CALL StopRecordVideo(int) { return 0; }
ZQ_API int ZQ_CALL ZQRCInit(void) { return 0; }
ZQ_API int ZQ_CALL ZQRCGetMsg(unsigned char*, unsigned int*, unsigned char*, unsigned int*,
                              unsigned char*, unsigned int*) { return 0; }
ZQ_API int ZQ_CALL ZQRCGetBmp(const char*, int) { return 0; }
ZQ_API int ZQ_CALL ZQRCUnit(void) { return 1; }
ZQ_API int ZQ_CALL ZQFICreate(int) { return 0; }
ZQ_API int ZQ_CALL ZQFIDetectFace(int, int, int) { return 0; }
ZQ_API int ZQ_CALL ZQFIStopDetectFace(int) { return 0; }
ZQ_API int ZQ_CALL ZQFIStartIdentifyThread(const char*, float, int, int, int, const char*,
                                           ZQ_IdentifyResultCallback) { return 0; }
ZQ_API int ZQ_CALL ZQFIPhotoCompare(int, int, int, int) { return 0; }
ZQ_API int ZQ_CALL ZQFIRelease(void) { return 0; }

}  // extern "C"
