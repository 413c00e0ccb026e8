// Process-wide state of the SDK: the three device slots, the device lists,
// the recording state and the temporary folder.
// Created on first use, destroyed when the library is unloaded.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/media_platform.h"
#include "sdk/core/capture_device.h"
#include "sdk/core/device_list.h"

namespace zq::sdk {

inline constexpr char kLibraryInfo[] = "Ver3.4 2018-12";

enum RecordingState { kIdle = 0, kRecording = 1, kRecordingPaused = 2 };

class SdkState {
 public:
  static SdkState& instance();

  /// Slot of a device index 1..3, null for any other value.
  CCaptureDevice* slot(int device);
  media::Platform& platform() { return *platform_; }

  /// Enumerates afresh and binds slot `device` (the two init exports).
  int initSlot(int device, bool faceCamerasOnly);
  /// Releases one slot (1..3) or all (0); the device lists in every case.
  int releaseSlots(int device);

  DeviceList videoDevices;
  DeviceList audioDevices;
  std::atomic<int> recordingState{kIdle};
  /// The recording's files and slot (video recording).
  RecordingSession recording{recordingState};
  std::string tempDir;
  /// Folder of the PDF page files when no temporary folder was set (made on first use).
  std::string privatePageDir;
  /// File names of the collected PDF pages, in capture order.
  std::vector<std::string> pdfPageList;
  /// Number in the next PDF page file name.
  int pdfPageCounter = 0;
  char pidBuffer[256] = {};

  /// Tests: start over with another platform (slots rebuilt, state cleared).
  static void resetForTesting(std::shared_ptr<media::Platform> platform);

 private:
  explicit SdkState(std::shared_ptr<media::Platform> platform);
  bool cameraTakenByOtherSlot(const CCaptureDevice* self, const std::string& name) const;

  std::shared_ptr<media::Platform> platform_;
  std::array<std::unique_ptr<CCaptureDevice>, 3> slots_;
};

/// The recording guard: while a recording runs, reports
/// "正在录制视频中,请先停止录制 <name>" and returns true (the export refuses).
bool refusedWhileRecording(std::string_view guardName);

}  // namespace zq::sdk
