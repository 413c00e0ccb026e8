// The filters of a recording in the GStreamer backend: the H.264 encoders
// the registry offers (the video compressor category), the compressor bin
// (queue, constant frame rate, 4:2:0, encoder, parser), the AVI
// multiplexer and the file writer.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/media/gstreamer/pins.h"

namespace zq::media::gst {

/// H.264 encoders of the registry, best first: x264enc, the hardware ones,
/// openh264enc, then any other H.264 encoder found.
std::vector<std::string> h264EncoderNames();
/// Monikers of those encoders; the friendly name is the element name.
std::vector<std::shared_ptr<Moniker>> compressorMonikers();

class GCompressor : public GFilter {
 public:
  explicit GCompressor(std::string encoder);
  GstElement* element() override;
  /// The first element inside element(), where the frames come in.
  GstElement* entry();

 private:
  std::string encoder_;
};

class GAviMux : public GFilter, public AviMuxConfig {
 public:
  GAviMux();
  GstElement* element() override;
  std::shared_ptr<AviMuxConfig> queryAviMuxConfig() override {
    return std::shared_ptr<AviMuxConfig>(shared_from_this(), static_cast<AviMuxConfig*>(this));
  }
  // avimux always writes the legacy index and interleaves by time stamps:
  // both settings are what it does anyway.
  HResult setOutputCompatibilityIndex(bool) override { return kOk; }
  HResult setMasterStream(int) override { return kOk; }
};

/// fdsink on a file this filter opens itself: created 0600, never through
/// a link planted at the name.
class GFileWriter : public GFilter {
 public:
  explicit GFileWriter(std::string path);
  ~GFileWriter() override;
  GstElement* element() override;
  bool open();
  void close();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace zq::media::gst
