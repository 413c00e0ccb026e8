// Durability observed, not assumed: a record append reaches the disk before
// it returns, and every file that replaces an earlier one (card photo,
// result report, config.ini, the reader's photo file) is written beside it,
// flushed and renamed over it, never rewritten in place. A hard link to the
// old file shows the difference: a rename leaves the old content intact
// under it, an in-place write changes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "app/records/record_store.h"
#include "app/shell/ini_file.h"
#include "app/verify/id_card.h"
#include "sync_spy.h"
#include "tests/records/records_fixture.h"

namespace zq::test {
namespace {

namespace fs = std::filesystem;
using records::RecordStore;

std::string contentOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ino_t inodeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool flushedWhole(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  for (const FlushSeen& f : flushesSeen())
    if (!f.folder && f.inode == st.st_ino && f.size == st.st_size) return true;
  return false;
}

class DurabilityTest : public records::test::RecordsTest {
 protected:
  // Writes `p` once, keeps a second name for that first file, runs `write`
  // again and checks the name now holds a new, flushed file while the old
  // one is untouched.
  void expectReplacedByRename(const fs::path& p, const std::function<bool()>& write) {
    ASSERT_TRUE(write()) << p;
    const fs::path keep = dir_ / "old-version";
    fs::remove(keep);
    fs::create_hard_link(p, keep);
    const std::string before = contentOf(keep);
    clearFlushes();
    ASSERT_TRUE(write()) << p;
    EXPECT_NE(inodeOf(p), inodeOf(keep)) << p << " was rewritten in place";
    EXPECT_EQ(contentOf(keep), before) << p << " was rewritten in place";
    EXPECT_TRUE(flushedWhole(p)) << p << " was renamed in before it reached the disk";
  }
};

TEST_F(DurabilityTest, EveryAppendIsFlushedBeforeItReturns) {
  RecordStore store(dir_);
  for (int i = 0; i < 3; ++i) {
    clearFlushes();
    ASSERT_TRUE(store.append(records::test::sampleRecord(records::test::timeAt(2024, 3, 5, 9, i, 0, 0))));
    EXPECT_TRUE(flushedWhole(store.dayFile({2024, 3, 5}))) << "record " << i;
  }
}

TEST_F(DurabilityTest, CardPhotoCacheIsReplacedByRename) {
  RecordStore store(dir_);
  const fs::path bmp = dir_ / "zp.bmp";
  ASSERT_TRUE(cv::imwrite(bmp.string(), cv::Mat(126, 102, CV_8UC3, cv::Scalar(10, 20, 30))));
  expectReplacedByRename(store.cardPhotoPath("11010119900101123X"),
                         [&] { return store.cacheCardPhoto("11010119900101123X", bmp); });
}

TEST_F(DurabilityTest, ResultReportIsReplacedByRename) {
  RecordStore store(dir_);
  int version = 0;
  expectReplacedByRename(store.resultFolder() / "report.jpg", [&] {
    return store.writeFileBelow("ID_Result", "report.jpg", "report " + std::to_string(++version));
  });
}

TEST_F(DurabilityTest, ConfigIniIsReplacedByRename) {
  app::IniFile ini((dir_ / "config.ini").string());
  int value = 0;
  expectReplacedByRename(dir_ / "config.ini", [&] { return ini.writeInt("identify", "threshold", 70 + ++value); });
}

TEST_F(DurabilityTest, ReaderPhotoFileIsReplacedByRename) {
  app::NationTable nations;
  app::IdCardInfo card;
  app::CardTexts texts;
  unsigned char fill = 0;
  const auto reader = [&](unsigned char*, unsigned int* tl, unsigned char* photo, unsigned int* pl,
                          unsigned char*, unsigned int*) {
    *tl = 256;
    std::fill(photo, photo + 1024, ++fill);
    *pl = 1024;
    return 1;
  };
  const fs::path wlt = dir_ / "zp.wlt";
  expectReplacedByRename(wlt, [&] { return app::readIdCard(reader, nations, card, texts, wlt.string()) == 1; });
}

}  // namespace
}  // namespace zq::test
