// Video recording: the SDK-wide recording (its state and its two files), the
// choice of the H.264 compressor and the progress of the final move. The
// graph steps themselves are CCaptureDevice members (video_recorder.cpp).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/media/media_platform.h"

namespace zq::sdk {

/// One recording at a time, SDK-wide.
struct RecordingSession {
  explicit RecordingSession(std::atomic<int>& recordingState) : state(recordingState) {}
  std::atomic<int>& state;      // RecordingState: 0 idle, 1 recording, 2 paused
  std::string temporaryFile;    // folder of the requested file + "/temp.avi"
  std::string finalFile;        // the name given to BeginRecordVideo
  int device = 0;               // slot that records, 0 none
};

/// Environment variable that picks the H.264 encoder by element name.
inline constexpr char kEncoderVariable[] = "ZQSCAN_H264_ENCODER";

/// The platform's H.264 compressor for recording, bound to a filter: the one
/// named by ZQSCAN_H264_ENCODER when the platform offers it, else the first
/// (best) one offered. Null when there is none (after its report).
std::shared_ptr<media::Filter> GetCompressor(media::Platform& platform);

/// "folder/temp.avi" beside the requested file; "./temp.avi" for a bare name.
std::string temporaryRecordingFile(const std::string& fileName);

/// Progress of moving the finished recording to its final name: reports
/// "finishRecord" once the move passes 97 %.
class CopyProgress {
 public:
  void progress(int percent);
  bool finished() const { return reported_; }

 private:
  bool reported_ = false;
};

}  // namespace zq::sdk
