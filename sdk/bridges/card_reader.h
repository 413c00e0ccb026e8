// The SDK's bridge to an ID card reader: the reader maker's port and card
// library (libsdtapi.so) and its card photo decoder (libWltRS.so), loaded at
// run time from the SDK's own folder first, then by bare name. The SDK does
// not look into what a card holds: one read hands the caller three raw blocks.
#pragma once

#include <mutex>
#include <string>

namespace zq::sdk {

inline constexpr char kSdtapiLibrary[] = "libsdtapi.so";
inline constexpr char kWltrsLibrary[] = "libWltRS.so";
/// The reader's USB port.
inline constexpr int kCardReaderPort = 1001;

/// Safe to call from several threads: the four calls take turns, so a read
/// never runs into libraries being released under it.
class CardReaderLibrary {
 public:
  using OpenPortFn = int (*)(int port);
  using ClosePortFn = int (*)(int port);
  using FindCardFn = int (*)(int port, unsigned char* manageInfo, int openItself);
  using SelectCardFn = int (*)(int port, unsigned char* manageInfo, int openItself);
  using ReadCardFn = int (*)(int port, unsigned char* text, unsigned int* textLength,
                             unsigned char* photo, unsigned int* photoLength,
                             unsigned char* fingerprint, unsigned int* fingerprintLength,
                             int openItself);
  using DecodePhotoFn = int (*)(char* file, int interfaceSelector);

  static CardReaderLibrary& instance();

  CardReaderLibrary() = default;
  ~CardReaderLibrary();  // releases whatever is still loaded
  CardReaderLibrary(const CardReaderLibrary&) = delete;
  CardReaderLibrary& operator=(const CardReaderLibrary&) = delete;

  /// ZQRCInit: loads both libraries (from `sdkFolder` + name, then by bare
  /// name) and binds their functions. `sdkFolder` ends with '/' or is empty.
  /// A library that cannot be loaded is named in a message box; 0 then.
  int Init(const std::string& sdkFolder);
  /// ZQRCGetMsg: opens the port, finds, selects and reads a card, closes.
  int GetMsg(unsigned char* text, unsigned int* textLength, unsigned char* photo,
             unsigned int* photoLength, unsigned char* fingerprint,
             unsigned int* fingerprintLength);
  /// ZQRCGetBmp: the decoder's result unchanged; 0 while it is not bound.
  int GetBmp(const char* file, int interfaceSelector);
  /// ZQRCUnit: releases both libraries (port library first); always 1.
  int Unit();
  /// ZQRCGetPortState: whether the last GetMsg could open the reader's port
  /// (1), could not (0: no reader answers there), or -1 when no read has
  /// reached the port since the libraries were bound. A read answers 0 for
  /// "no card" and "no reader" alike; this tells the two apart.
  int PortState() const;

  void* sdtapiModule() const;
  void* wltrsModule() const;

 private:
  void Release();

  mutable std::mutex mutex_;  // every member below

  OpenPortFn openPort_ = nullptr;
  ClosePortFn closePort_ = nullptr;
  FindCardFn findCard_ = nullptr;
  SelectCardFn selectCard_ = nullptr;
  ReadCardFn readCard_ = nullptr;
  DecodePhotoFn decodePhoto_ = nullptr;
  void* sdtapi_ = nullptr;
  void* wltrs_ = nullptr;
  int portState_ = -1;
};

}  // namespace zq::sdk
