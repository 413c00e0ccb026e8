// ID card reader exports: thin calls into CardReaderLibrary.
#include "sdk/bridges/card_reader.h"
#include "sdk/core/sdk_folder.h"
#include "sdk/include/zqscan.h"

using zq::sdk::CardReaderLibrary;

extern "C" {

ZQ_API int ZQ_CALL ZQRCInit(void) {
  const std::string folder = zq::sdk::sdkFolder();
  // The folder comes without a trailing '/', which Init needs between folder and file name; an
  // empty folder stays empty, so both of Init's tries load by bare name.
  return CardReaderLibrary::instance().Init(folder.empty() ? folder : folder + "/");
}

ZQ_API int ZQ_CALL ZQRCGetMsg(unsigned char* text, unsigned int* textLength, unsigned char* photo,
                              unsigned int* photoLength, unsigned char* fingerprint,
                              unsigned int* fingerprintLength) {
  return CardReaderLibrary::instance().GetMsg(text, textLength, photo, photoLength, fingerprint,
                                              fingerprintLength);
}

ZQ_API int ZQ_CALL ZQRCGetBmp(const char* wltFile, int selector) {
  return CardReaderLibrary::instance().GetBmp(wltFile, selector);
}

ZQ_API int ZQ_CALL ZQRCUnit(void) { return CardReaderLibrary::instance().Unit(); }

// Answers -1 until a read reaches the port after Init, so a caller can tell a missing reader (0)
// from a missing card when ZQRCGetMsg answers 0.
ZQ_API int ZQ_CALL ZQRCGetPortState(void) { return CardReaderLibrary::instance().PortState(); }

}  // extern "C"
