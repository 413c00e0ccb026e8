// Frame grabber exports: preview rotation and drawing a picture file into
// the caller's drawable.
#include <cctype>
#include <cstdint>
#include <string>

#include "sdk/core/camera_formats.h"
#include "sdk/core/api_lock.h"
#include "sdk/core/sdk_state.h"
#include "sdk/imaging/image.h"
#include "sdk/include/zqscan.h"

using zq::sdk::refusedWhileRecording;
using zq::sdk::SdkState;

extern "C" {

ZQ_API int ZQ_CALL DrawImageForPreview(ZQ_HDC dc, const char* path, int width, int height) {
  zq::imaging::Image image;
  const std::string name = path ? path : "";
  // The type follows the last three characters of the name; the content
  // decides when they do not match it.
  const std::string ending = name.size() >= 3 ? name.substr(name.size() - 3) : name;
  if (!name.empty() && image.Load(name, zq::imaging::Image::GetTypeIdFromName(ending))) {
    // In 64 bits: the area is the caller's (any int). Half the difference
    // plus the image's size always fits an int again.
    const int64_t left = (int64_t{width} - image.GetWidth()) / 2;
    const int64_t top = (int64_t{height} - image.GetHeight()) / 2;
    image.Draw(dc, static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + image.GetWidth()),
               static_cast<int>(top + image.GetHeight()));
  }
  return 1;
}

ZQ_API int ZQ_CALL SetTurn(int device, int turn) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("SetTurn")) return 0;
  const int code = zq::sdk::rotationCodeFromTurn(turn);
  if (code < 0) return 0;
  if (auto* slot = SdkState::instance().slot(device)) slot->SetRotation(code);
  return 1;
}

ZQ_API int ZQ_CALL GetTurn(int device) {
  const zq::sdk::ApiLock lock;
  if (refusedWhileRecording("GetTurn")) return 0;
  auto* slot = SdkState::instance().slot(device);
  return slot ? slot->grabberCallback.rotationCode() : 0;
}

}  // extern "C"
