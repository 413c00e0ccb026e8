// The verdict sounds: asynchronous, a new sound cuts the one playing, and a
// file that cannot be played (or no sound device) is silence, not a failure.
#include <gtest/gtest.h>

#include <string>

#include "app/verify/sound/gst_sound_player.h"

namespace zq::app {
namespace {

TEST(GstSoundPlayer, PlaysCutsAndStaysSilentOnBadFiles) {
  {
    GstSoundPlayer player;
    ASSERT_TRUE(player.available());
    player.play(std::string(ZQ_RES_DIR) + "/VerifySuccess.wav");
    player.play(std::string(ZQ_RES_DIR) + "/VerifyFail.wav");  // cuts the first
    player.play("/nonexistent/sound.wav");
    player.play("");
    player.play(std::string(ZQ_RES_DIR) + "/IDCardOverdue.wav");
  }
}

}  // namespace
}  // namespace zq::app
