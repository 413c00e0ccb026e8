// The verdict sounds: asynchronous, a new sound cuts the one playing, and a
// file that cannot be played (or no sound device) is silence, not a failure.
// The player plays into a counting sink, so a play() that plays nothing fails.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/verify/sound/gst_sound_player.h"

// GLib allocates a table in its own initialiser when the library is loaded
// and keeps it for the life of the process: allocations made while libraries
// are initialised are not ours to free. GLib has no frame pointers, so the
// full unwinder is needed to see where an allocation came from.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

namespace zq::app {
namespace {

// Counts the audio buffers that reach the sink (on the streaming thread).
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  int buffers = 0;

  static void onHandoff(GstElement*, GstBuffer*, GstPad*, gpointer self) {
    auto* h = static_cast<Heard*>(self);
    std::lock_guard lock(h->mutex);
    ++h->buffers;
    h->changed.notify_all();
  }
  // Waits for the next buffer after `seen`; the bound only keeps a broken
  // pipeline from hanging the suite.
  bool waitBeyond(int seen) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return buffers > seen; });
  }
  int count() {
    std::lock_guard lock(mutex);
    return buffers;
  }
};

GstElement* countingSink(Heard& heard) {
  gst_init(nullptr, nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
  g_signal_connect(sink, "handoff", G_CALLBACK(&Heard::onHandoff), &heard);
  return sink;
}

TEST(GstSoundPlayer, EachVerdictSoundIsHeard) {
  Heard heard;
  GstSoundPlayer player(countingSink(heard));
  ASSERT_TRUE(player.available());
  for (const char* sound : {"VerifySuccess.wav", "VerifyFail.wav", "IDCardOverdue.wav"}) {
    const int before = heard.count();
    player.play(std::string(ZQ_RES_DIR) + "/" + sound);
    EXPECT_TRUE(heard.waitBeyond(before)) << sound << " played nothing";
  }
}

TEST(GstSoundPlayer, BadFilesAreSilenceAndTheNextSoundStillPlays) {
  Heard heard;
  GstSoundPlayer player(countingSink(heard));
  ASSERT_TRUE(player.available());
  player.play(std::string(ZQ_RES_DIR) + "/VerifySuccess.wav");
  player.play("/nonexistent/sound.wav");  // cuts the first
  player.play("");
  const int before = heard.count();
  player.play(std::string(ZQ_RES_DIR) + "/VerifyFail.wav");
  EXPECT_TRUE(heard.waitBeyond(before));
}

}  // namespace
}  // namespace zq::app
