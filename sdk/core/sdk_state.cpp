/*
 * Keeps the one SdkState of the process in a function-local unique_ptr, which instance() fills
 * once with the default platform unless resetForTesting placed a state there first. The
 * constructor builds the three slots around the shared platform and sends media diagnostics to
 * reportError. initSlot enumerates devices afresh, then binds one slot to its pinned camera alone
 * or to a camera no other slot holds or pins, and builds its graph; releaseSlots undoes that.
 */
#include "sdk/core/sdk_state.h"

#include <mutex>

#include "sdk/core/camera_pins.h"
#include "sdk/core/error_report.h"

namespace zq::sdk {
namespace {

std::unique_ptr<SdkState>& holder() {
  static std::unique_ptr<SdkState> state;
  return state;
}

}  // namespace

SdkState::SdkState(std::shared_ptr<media::Platform> platform) : platform_(std::move(platform)) {
  for (auto& s : slots_) s = std::make_unique<CCaptureDevice>(platform_);
  media::diagnosticSink() = [](const std::string& text) { reportError(text); };
}

SdkState& SdkState::instance() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The check keeps a state that resetForTesting installed before the first instance() call.
    if (!holder()) holder().reset(new SdkState(media::createDefaultPlatform()));
  });
  return *holder();
}

void SdkState::resetForTesting(std::shared_ptr<media::Platform> platform) {
  holder().reset();
  holder().reset(new SdkState(std::move(platform)));
  instance();  // consume the once-flag so the test platform stays
}

CCaptureDevice* SdkState::slot(int device) {
  // Device numbers 1..3 map to slots_ 0..2, e.g. device 3 is slots_[2].
  if (device < 1 || device > 3) return nullptr;
  return slots_[device - 1].get();
}

bool SdkState::cameraTakenByOtherSlot(const CCaptureDevice* self, const std::string& name) const {
  // A slot holds a camera only while it has a graph; the camera is matched by its bound name.
  for (auto& s : slots_)
    if (s.get() != self && s->hasGraph() && s->boundCameraName() == name) return true;
  return false;
}

int SdkState::initSlot(int device, bool faceCamerasOnly) {
  if (refusedWhileRecording("InitDll")) return 0;
  videoDevices.clear();
  audioDevices.clear();
  EnumerateDevices(*platform_, videoDevices, audioDevices);
  // With faceCamerasOnly only devices 2 and 3 pass, so device 1 gets 0 although it has a slot; the
  // lists are enumerated in either case.
  const bool accepted = faceCamerasOnly ? (device == 2 || device == 3) : slot(device) != nullptr;
  if (!accepted) return 0;
  CCaptureDevice& s = *slot(device);
  s.rotationCode = 0;
  s.grabberCallback.setRotationFlags(0);
  s.grabberCallback.cropMode = 0;
  auto taken = [this, &s](const std::string& name) { return cameraTakenByOtherSlot(&s, name); };
  const CameraPins pins = loadCameraPins();
  if (const std::string& pin = pins.forSlot(device); !pin.empty()) {
    // A pinned slot takes its camera or none: another camera in its place
    // (the colour camera in the infrared slot) would be worse than none.
    DeviceList only;
    // Stops at the first camera matching the pin, so the list holds at most one.
    for (size_t i = 0; i < videoDevices.size() && only.empty(); ++i)
      if (pinMatches(videoDevices[i]->identities(), pin)) only.append(videoDevices[i]);
    if (only.empty()) {
      reportError("Camera " + std::to_string(device) + " is pinned to " + pin + ", which is not connected");
      return 0;
    }
    if (!s.BindDevice(only, audioDevices, 0, taken)) {
      reportError("Camera " + std::to_string(device) + " is pinned to " + pin + ", which another slot holds");
      return 0;
    }
    return s.CreateGraph() ? 1 : 0;
  }
  // An unpinned slot leaves the cameras pinned to other slots to them.
  auto reserved = [&](const std::string& name) {
    if (taken(name)) return true;
    for (size_t i = 0; i < videoDevices.size(); ++i) {
      std::string shown;
      videoDevices[i]->getDisplayName(shown);
      // The display name is cut to 512 characters before comparing, so a longer name matches on
      // its first 512.
      if (shown.substr(0, 512) != name) continue;
      const auto ids = videoDevices[i]->identities();
      for (int other = 1; other <= 3; ++other)
        if (other != device && pinMatches(ids, pins.forSlot(other))) return true;
    }
    return false;
  };
  if (!s.BindDevice(videoDevices, audioDevices, device - 1, reserved)) return 0;
  return s.CreateGraph() ? 1 : 0;
}

int SdkState::releaseSlots(int device) {
  if (refusedWhileRecording("UnInitDll")) return 0;
  int result = 0;
  try {
    // 0 releases all three slots and 1..3 one; any other value releases none, still clears the
    // lists and returns 0.
    if (device >= 0 && device <= 3) {
      for (int d = 1; d <= 3; ++d) {
        if (device != 0 && device != d) continue;
        CCaptureDevice& s = *slot(d);
        s.StopGraph();
        s.TearDownPreview();
        s.ReleaseAll();
      }
      result = 1;
    }
    videoDevices.clear();
    audioDevices.clear();
  } catch (...) {
    return 1;
  }
  return result;
}

bool refusedWhileRecording(std::string_view guardName) {
  int state = SdkState::instance().recordingState;
  if (state != kRecording && state != kRecordingPaused) return false;
  std::string text = "正在录制视频中,请先停止录制";
  // SetMJPG follows the text directly; any other guard name gets a space first.
  if (guardName != "SetMJPG") text += ' ';
  text += guardName;
  reportError(text);
  return true;
}

}  // namespace zq::sdk
