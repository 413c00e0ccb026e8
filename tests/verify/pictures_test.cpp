// The photo bitmaps behind the verdict: a live photo that is missing leaves
// the bitmap empty, the reset puts the black placeholder in, and a pass with
// get_report renders the report from both bitmaps.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <filesystem>

#include "app/verify/ui/cycle_pictures_qt.h"
#include "platform/text/text_codec.h"
#include "tests/app/test_dir.h"

// Fontconfig keeps a cache for the life of the process, which the leak
// checker reports when the report paints its texts; nothing of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace zq::app {
namespace {

namespace fs = std::filesystem;

// Painting text needs a GUI application; offscreen unless told otherwise.
void ensureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "verify_pictures_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);  // lives for the whole test program
}

TEST(QtCyclePictures, BitmapsFollowTheFiles) {
  QtCyclePictures pictures("/nonexistent");
  pictures.loadLivePhoto(std::string(ZQ_RES_DIR) + "/demo/cards/holder.jpg");
  EXPECT_FALSE(pictures.livePhoto().isNull());
  pictures.loadLivePhoto("/nonexistent/live.jpg");  // the earlier picture is gone too
  EXPECT_TRUE(pictures.livePhoto().isNull());
  pictures.livePhotoPlaceholder();
  ASSERT_EQ(pictures.livePhoto().size(), QSize(102, 126));
  EXPECT_EQ(pictures.livePhoto().pixel(50, 60), qRgb(0, 0, 0));
  pictures.loadCardPhoto(std::string(ZQ_RES_DIR) + "/EmptyPhoto.bmp");
  EXPECT_FALSE(pictures.cardPhoto().isNull());
  pictures.release();
  EXPECT_TRUE(pictures.cardPhoto().isNull());
  EXPECT_TRUE(pictures.livePhoto().isNull());
}

TEST(QtCyclePictures, ReportOfAPass) {
  ensureGuiApplication();
  const fs::path dir = test::freshTestDir("zq-cycle-pictures");
  fs::create_directories(dir / "res");
  fs::copy_file(fs::path(ZQ_RES_DIR) / "IDCARD_Result.jpg", dir / "res" / "IDCARD_Result.jpg");
  QtCyclePictures pictures(dir.string());
  pictures.loadCardPhoto(std::string(ZQ_RES_DIR) + "/EmptyPhoto.bmp");
  pictures.loadLivePhoto(std::string(ZQ_RES_DIR) + "/demo/cards/holder.jpg");
  IdCardInfo card;
  card.name = text::utf8ToGbk("林晓燕");
  card.idNumber = "110108198001153024";
  pictures.makeReport(card, {2026, 12, 2, 15, 10, 20, 30, 456});
  ASSERT_TRUE(fs::is_directory(dir / "id_logs" / "ID_Result"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "id_logs" / "ID_Result"), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zq::app
