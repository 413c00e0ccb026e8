// Status codes of the reader library. The success codes are those of the
// reader makers' protocol; the failure codes are this reader's own.
#pragma once

namespace zq::cardreader {

inline constexpr int kStatusOk = 0x90;           // port opened, card selected, card read
inline constexpr int kStatusFound = 0x9F;        // a card was found
inline constexpr int kStatusNoCard = 0x80;       // find: no card on the reader
inline constexpr int kStatusNotSelected = 0x81;  // select: no card to select
inline constexpr int kStatusPortFailed = 0x01;   // port cannot be opened (no reader)
inline constexpr int kStatusPortNotOpen = 0x02;  // a card call on a port that is not open
inline constexpr int kStatusNoAnswer = 0x05;     // the reader did not answer
inline constexpr int kStatusReadFailed = 0x41;   // card gone or unreadable during the read

/// USB ports of a reader are numbered from 1001.
inline constexpr int kFirstUsbPort = 1001;
inline constexpr int kLastUsbPort = 1016;

/// Results of GetBmp.
inline constexpr int kBmpDone = 1;
inline constexpr int kBmpNoFile = -1;      // the photo file cannot be read
inline constexpr int kBmpNotOurs = -2;     // not a photo block of this reader
inline constexpr int kBmpCorrupt = -3;     // our header, damaged photo data
inline constexpr int kBmpNotWritten = -4;  // the bitmap cannot be written

}  // namespace zq::cardreader
