// libsdtapi.so, the virtual ID card reader: the reader makers' port and card
// calls over the card slot folder (slot.h). A vendor's Linux driver with the
// same exported names replaces it without a change to the SDK.
//
// One read of a card: SDT_OpenPort, SDT_StartFindIDCard, SDT_SelectIDCard,
// SDT_ReadBaseFPMsg, SDT_ClosePort. The text block is the card file's nine
// fields in UCS-2, the photo block its photo compressed (photo_block.h); a
// virtual card carries no fingerprint (length 0).
#include <cstring>
#include <mutex>
#include <string>

#include "devices/cardreader/card_file.h"
#include "devices/cardreader/card_photo.h"
#include "devices/cardreader/photo_block.h"
#include "devices/cardreader/reader_status.h"
#include "devices/cardreader/slot.h"

#define SDT_API extern "C" __attribute__((visibility("default")))

namespace zq::cardreader {
namespace {

constexpr size_t kCallLogLimit = 8192;

struct Reader {
  std::mutex mutex;
  int openPort = 0;
  std::string found;  // placement found by the last find, empty when none
  // The placement this process read last. The marker in the slot tells other
  // processes; when the slot is read-only it cannot, and this keeps one
  // placement from being read again and again.
  std::string taken;
  bool selected = false;
  std::string callLog;

  int log(const char* call, int port, int status) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s%s(%d)=0x%02X", callLog.empty() ? "" : " ", call, port,
                  static_cast<unsigned>(status));
    callLog += entry;
    // A reader polled for days must not grow: keep the recent calls only.
    if (callLog.size() > kCallLogLimit) {
      auto cut = callLog.find(' ', callLog.size() - kCallLogLimit / 2);
      callLog.erase(0, cut == std::string::npos ? callLog.size() : cut + 1);
    }
    return status;
  }
};

Reader& reader() {
  static Reader r;
  return r;
}

struct CardOnReader {
  std::filesystem::path path;
  std::string placement;
  std::optional<CardFile> card;
};

CardOnReader cardOnReader() {
  CardOnReader c;
  auto slot = slotFolder();
  if (slot.empty()) return c;
  c.path = cardInSlot(slot);
  if (c.path.empty()) return c;
  c.placement = placementId(c.path);
  c.card = loadCardFile(c.path);
  return c;
}

/// The status a step answers with when it succeeds: the card's own override
/// or `normal`; the card's failure request for this step gives `failure`.
int stepStatus(const CardFile* card, Step step, int normal, int failure) {
  if (!card) return normal;
  if (card->fail == step) return failure;
  return card->status[static_cast<size_t>(step)].value_or(normal);
}

}  // namespace
}  // namespace zq::cardreader

using namespace zq::cardreader;

SDT_API int SDT_OpenPort(int port) {
  Reader& r = reader();
  std::lock_guard lock(r.mutex);
  std::error_code ec;
  auto slot = slotFolder();
  if (port < kFirstUsbPort || port > kLastUsbPort || slot.empty() ||
      !std::filesystem::is_directory(slot, ec))
    return r.log("OpenPort", port, kStatusPortFailed);
  auto c = cardOnReader();
  int status = stepStatus(c.card ? &*c.card : nullptr, Step::Open, kStatusOk, kStatusPortFailed);
  if (status == kStatusOk) {
    r.openPort = port;
    r.found.clear();
    r.selected = false;
  }
  return r.log("OpenPort", port, status);
}

SDT_API int SDT_ClosePort(int port) {
  Reader& r = reader();
  std::lock_guard lock(r.mutex);
  if (port != r.openPort || port == 0) return r.log("ClosePort", port, kStatusPortNotOpen);
  r.openPort = 0;
  r.found.clear();
  r.selected = false;
  return r.log("ClosePort", port, kStatusOk);
}

SDT_API int SDT_StartFindIDCard(int port, unsigned char* /*manageInfo*/, int /*openItself*/) {
  Reader& r = reader();
  std::lock_guard lock(r.mutex);
  if (port != r.openPort || port == 0) return r.log("StartFindIDCard", port, kStatusPortNotOpen);
  r.found.clear();
  r.selected = false;
  auto c = cardOnReader();
  if (!c.card || c.placement == r.taken || placementTaken(slotFolder(), c.placement))
    return r.log("StartFindIDCard", port, kStatusNoCard);
  int status = stepStatus(&*c.card, Step::Find, kStatusFound, kStatusNoAnswer);
  if (c.card->fail != Step::Find) r.found = c.placement;
  return r.log("StartFindIDCard", port, status);
}

SDT_API int SDT_SelectIDCard(int port, unsigned char* /*manageInfo*/, int /*openItself*/) {
  Reader& r = reader();
  std::lock_guard lock(r.mutex);
  if (port != r.openPort || port == 0) return r.log("SelectIDCard", port, kStatusPortNotOpen);
  r.selected = false;
  auto c = cardOnReader();
  if (r.found.empty() || !c.card || c.placement != r.found)
    return r.log("SelectIDCard", port, kStatusNotSelected);
  int status = stepStatus(&*c.card, Step::Select, kStatusOk, kStatusNoAnswer);
  r.selected = c.card->fail != Step::Select;
  return r.log("SelectIDCard", port, status);
}

SDT_API int SDT_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* textLength,
                              unsigned char* photo, unsigned int* photoLength,
                              unsigned char* fingerprint, unsigned int* fingerprintLength,
                              int /*openItself*/) {
  Reader& r = reader();
  std::lock_guard lock(r.mutex);
  if (port != r.openPort || port == 0) return r.log("ReadBaseFPMsg", port, kStatusPortNotOpen);
  auto c = cardOnReader();
  // The card must still be the one found and selected: a card taken off (or
  // swapped) since then cannot be read.
  const bool same = r.selected && c.card && c.placement == r.found;
  r.found.clear();
  r.selected = false;
  if (!same || c.card->fail == Step::Read) return r.log("ReadBaseFPMsg", port, kStatusReadFailed);

  auto textBlock = encodeTextBlock(*c.card);
  std::array<uint8_t, kPhotoBlockSize> photoBlock{};
  if (auto pixels = loadCardPhoto(resolvePhoto(*c.card, c.path)))
    if (auto block = encodePhotoBlock(*pixels)) photoBlock = *block;
  if (text) std::memcpy(text, textBlock.data(), textBlock.size());
  if (textLength) *textLength = static_cast<unsigned>(textBlock.size());
  if (photo) std::memcpy(photo, photoBlock.data(), photoBlock.size());
  if (photoLength) *photoLength = static_cast<unsigned>(photoBlock.size());
  (void)fingerprint;  // a virtual card holds no fingerprint
  if (fingerprintLength) *fingerprintLength = 0;
  r.taken = c.placement;
  markTaken(slotFolder(), c.placement);
  return r.log("ReadBaseFPMsg", port,
               stepStatus(&*c.card, Step::Read, kStatusOk, kStatusReadFailed));
}

// Not part of the reader makers' interface: lets tests and tools see which
// calls reached the reader and what each answered, e.g.
// "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x9F ...". Copies at most
// size - 1 bytes and a terminating zero; returns the full length.
SDT_API int SDTV_CallLog(char* buffer, int size) {
  Reader& r = reader();
  std::lock_guard lock(r.mutex);
  if (buffer && size > 0) {
    size_t n = std::min(r.callLog.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, r.callLog.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(r.callLog.size());
}

SDT_API void SDTV_ClearCallLog(void) {
  Reader& r = reader();
  std::lock_guard lock(r.mutex);
  r.callLog.clear();
}
