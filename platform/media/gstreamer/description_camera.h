// Description cameras: a virtual camera whose source is a GStreamer pipeline
// description (a test source, a capture chain, a recorded video file through
// decodebin or a demuxer). The description runs in a pipeline of its own
// whose frames feed the camera's capture bin, so dynamic pads, caps at the
// end and a file's end (it loops) never disturb the preview's pipeline.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "platform/media/gstreamer/gst_internal.h"

namespace zq::media::gst {

/// What a description yields: a fixed size (its caps, or the size the
/// decoded stream has), or nothing fixed (free to scale).
struct DescriptionOutput {
  bool usable = false;      // parsed and produced a video format
  std::string reason;       // why not, when !usable
  bool fixedSize = false;
  int width = 0, height = 0;
  int64_t frameInterval = 333333;  // 100 ns units
};

/// Probes `description` (cached per text): parses it and reads the caps it
/// offers, running it briefly when its pads appear only while it plays.
DescriptionOutput probeDescription(const std::string& description);

/// The formats a description camera offers: its fixed size in YUY2 and MJPG,
/// or every preset size when it is free to scale.
std::vector<CameraFormat> descriptionFormats(const DescriptionOutput& out,
                                             const std::vector<CameraFormat>& presetFormats);

/// A live appsrc, added to `bin`, fed with `rawCaps` frames by the
/// description running in its own pipeline (looped at its end; its errors
/// are posted from the appsrc). Null with `reason` set when the description
/// cannot be built. The feeding pipeline lives as long as the appsrc.
GstElement* addDescriptionSource(GstElement* bin, const std::string& description, const std::string& rawCaps,
                                 std::string& reason);

}  // namespace zq::media::gst
