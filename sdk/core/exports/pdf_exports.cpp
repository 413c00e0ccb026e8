// PDF assembly: pages collected from still captures, written as one document.
#include <climits>
#include <cstring>

#include "sdk/core/pdf_pages.h"
#include "sdk/core/still_capture.h"
#include "sdk/core/api_lock.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;
using zq::sdk::SdkState;

extern "C" {

ZQ_API int ZQ_CALL BeginPDF(void) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("BeginPDF")) return 0;
  auto& state = SdkState::instance();
  // Starts a new document by dropping the page names collected so far and restarting the numbering
  // at 0.
  state.pdfPageList.clear();
  state.pdfPageCounter = 0;
  return 1;
}

ZQ_API int ZQ_CALL GetPicturePDF(int device, char* nameOut, int quality, int rotation,
                                 int resolution, int whitenLevel, float contrast, int brightness) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("GetPicturePDF")) return 0;
  auto& state = SdkState::instance();
  // The name uses the counter before it is incremented, so the first page after BeginPDF is number
  // 0.
  const std::string name = zq::sdk::pdfPageName(zq::sdk::pdfPageFolder(state), state.pdfPageCounter);
  // Numbering goes on after a failed capture; it starts again before the
  // number would need an eleventh character.
  state.pdfPageCounter = state.pdfPageCounter == INT_MAX ? 0 : state.pdfPageCounter + 1;
  // Colour mode 2 is fixed for PDF pages; every other setting comes from the caller.
  const zq::sdk::StillRequest request{.colourMode = 2,
                                      .quality = quality,
                                      .rotation = rotation,
                                      .resolution = resolution,
                                      .whitenLevel = whitenLevel,
                                      .contrast = contrast,
                                      .brightness = brightness};
  const int result = zq::sdk::OnGetOnePicture(device, name, request);
  // Only a capture that returns 1 is listed. Its name is copied out with its terminator, so
  // nameOut needs name.size() + 1 bytes.
  if (result == 1) {
    state.pdfPageList.push_back(name);
    if (nameOut) std::memcpy(nameOut, name.c_str(), name.size() + 1);
  }
  return result;
}

ZQ_API int ZQ_CALL DelPicturePDF(unsigned int n) {
  const zq::sdk::ApiLock lock;
  // This export has no recording guard and always returns 0.
  zq::sdk::dropPdfPages(SdkState::instance().pdfPageList, n);
  return 0;
}

ZQ_API int ZQ_CALL EndPDF(const char* fileName) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("EndPDF")) return 0;
  auto& state = SdkState::instance();
  // The counter resets even when the file name is missing. The page list is kept until the next
  // BeginPDF.
  state.pdfPageCounter = 0;
  if (!fileName || !*fileName) return 0;
  // Returns 1 only when writePdfDocument reports that the document was written.
  return zq::sdk::writePdfDocument(fileName, state.pdfPageList).written ? 1 : 0;
}

}  // extern "C"
