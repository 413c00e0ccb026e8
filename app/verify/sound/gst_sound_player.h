// The verdict sounds, played with a GStreamer playbin. Asynchronous: play()
// returns at once; a new sound stops the one playing. A machine without a
// sound device, or a file that cannot be played, stays silent; that is not
// an error.
#pragma once

#include <string>

#include "app/verify/verification_cycle.h"

typedef struct _GstElement GstElement;

namespace zq::app {

class GstSoundPlayer : public SoundPlayer {
 public:
  /// `audioSink` (taken over; nullptr: the system's default output) lets a
  /// caller hear what is played, e.g. a test's counting sink.
  explicit GstSoundPlayer(GstElement* audioSink = nullptr);
  ~GstSoundPlayer() override;
  GstSoundPlayer(const GstSoundPlayer&) = delete;
  GstSoundPlayer& operator=(const GstSoundPlayer&) = delete;

  void play(const std::string& path) override;
  /// True once a playbin exists (GStreamer and its playback plugin are there).
  bool available() const { return playbin_ != nullptr; }

 private:
  GstElement* playbin_ = nullptr;
};

}  // namespace zq::app
