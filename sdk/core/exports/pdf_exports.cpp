// PDF assembly: pages collected from still captures, written as one document.
#include <cstring>

#include "sdk/core/pdf_pages.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;
using zq::sdk::SdkState;

extern "C" {

ZQ_API int ZQ_CALL BeginPDF(void) {
  if (refusedWhileRecording("BeginPDF")) return 0;
  auto& state = SdkState::instance();
  state.pdfPageList.clear();
  state.pdfPageCounter = 0;
  return 1;
}

ZQ_API int ZQ_CALL DelPicturePDF(unsigned int n) {
  zq::sdk::dropPdfPages(SdkState::instance().pdfPageList, n);
  return 0;
}

ZQ_API int ZQ_CALL EndPDF(const char* fileName) {
  if (refusedWhileRecording("EndPDF")) return 0;
  auto& state = SdkState::instance();
  state.pdfPageCounter = 0;
  if (!fileName || !*fileName) return 0;
  return zq::sdk::writePdfDocument(fileName, state.pdfPageList).written ? 1 : 0;
}

}  // extern "C"
