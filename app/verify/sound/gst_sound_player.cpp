#include "app/verify/sound/gst_sound_player.h"

#include <gst/gst.h>

namespace zq::app {

GstSoundPlayer::GstSoundPlayer(GstElement* audioSink) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return;
  playbin_ = gst_element_factory_make("playbin", nullptr);
  if (playbin_ == nullptr) return;
  gst_object_ref_sink(playbin_);
  if (audioSink != nullptr) g_object_set(playbin_, "audio-sink", audioSink, nullptr);
  // Sound only: a video sink would never be used.
  g_object_set(playbin_, "flags", 0x2 /* audio */, nullptr);
  // Nobody reads the bus (no main loop): drop its messages instead of
  // letting them pile up over a long day at the counter.
  if (GstBus* bus = gst_element_get_bus(playbin_)) {
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
  }
}

GstSoundPlayer::~GstSoundPlayer() {
  if (playbin_ == nullptr) return;
  gst_element_set_state(playbin_, GST_STATE_NULL);
  gst_object_unref(playbin_);
}

void GstSoundPlayer::play(const std::string& path) {
  if (playbin_ == nullptr) return;
  // Cuts the sound playing, if any.
  gst_element_set_state(playbin_, GST_STATE_NULL);
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  if (uri == nullptr) return;
  g_object_set(playbin_, "uri", uri, nullptr);
  g_free(uri);
  // Failures (no device, unreadable file) arrive on the flushed bus: silence.
  gst_element_set_state(playbin_, GST_STATE_PLAYING);
}

}  // namespace zq::app
