#include <gtest/gtest.h>

#include "app/shell/app_config.h"
#include "app/shell/ini_file.h"
#include "test_dir.h"

namespace zq::test {
using app::AppConfig;
using app::IniFile;

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = freshTestDir("velmora-ini"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string path() const { return (dir_ / "config.ini").string(); }
};

TEST_F(IniTest, ReadsLeadingIntegersWithDefaults) {
  writeFile(path(),
            "; comment\r\n[Identify]\r\nThreshold = 85 percent\r\nneg=-7\r\nblank=\r\n"
            "junk=abc\r\nbig=4294967297\r\nquoted=\"12\"\r\n[UI]\r\nthreshold=1\r\n");
  IniFile ini(path());
  EXPECT_EQ(ini.readInt("identify", "threshold", 70), 85);  // case-insensitive, leading number
  EXPECT_EQ(ini.readInt("identify", "neg", 0), -7);
  EXPECT_EQ(ini.readInt("identify", "blank", 9), 9);        // empty value: default
  EXPECT_EQ(ini.readInt("identify", "junk", 9), 0);         // no digit: 0
  EXPECT_EQ(ini.readInt("identify", "big", 0), 1);          // wraps like the classic reader
  EXPECT_EQ(ini.readInt("identify", "quoted", 0), 12);
  EXPECT_EQ(ini.readInt("identify", "missing", 5), 5);
  EXPECT_EQ(ini.readInt("nosection", "threshold", 3), 3);
  EXPECT_EQ(IniFile((dir_ / "absent.ini").string()).readInt("identify", "threshold", 70), 70);
}

TEST_F(IniTest, WriteChangesOneKeyAndKeepsTheRest) {
  const std::string before =
      "; settings\r\n[identify]\r\nthreshold=70\r\ntimeout=5\r\n\r\n[UI]\r\nBG_R=0\r\n";
  writeFile(path(), before);
  IniFile ini(path());
  ASSERT_TRUE(ini.writeInt("identify", "timeout", 12));
  EXPECT_EQ(readFile(path()),
            "; settings\r\n[identify]\r\nthreshold=70\r\ntimeout=12\r\n\r\n[UI]\r\nBG_R=0\r\n");
  ASSERT_TRUE(ini.writeInt("identify", "gray_live", 1));  // new key at the end of its section
  EXPECT_EQ(readFile(path()),
            "; settings\r\n[identify]\r\nthreshold=70\r\ntimeout=12\r\ngray_live=1\r\n\r\n[UI]\r\n"
            "BG_R=0\r\n");
  ASSERT_TRUE(ini.writeString("other", "k", "v"));  // new section at the end
  EXPECT_EQ(ini.readString("other", "k").value_or(""), "v");
  EXPECT_EQ(ini.readInt("UI", "BG_R", 9), 0);
}

TEST_F(IniTest, WriteCreatesTheFileAndHandlesAMissingLastLineEnd) {
  IniFile ini(path());
  ASSERT_TRUE(ini.writeInt("identify", "reset_time", 9));
  EXPECT_EQ(readFile(path()), "[identify]\nreset_time=9\n");
  writeFile(path(), "[identify]\nthreshold=70");
  ASSERT_TRUE(ini.writeInt("identify", "timeout", 3));
  EXPECT_EQ(readFile(path()), "[identify]\nthreshold=70\ntimeout=3\n");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(IniTest, NoFileGivesTheDefaults) {
  const AppConfig c = app::loadAppConfig(IniFile(path()));
  EXPECT_EQ(c.threshold, 70);
  EXPECT_EQ(c.timeout, 5);
  EXPECT_EQ(c.reset_time, 5);
  EXPECT_EQ(c.show_info_always, 0);
  EXPECT_EQ(c.color_live, 1);
  EXPECT_EQ(c.get_report, 0);
  EXPECT_EQ(c.gray_live, 0);
  EXPECT_EQ(c.background(), (app::Rgb{0, 162, 232}));
  EXPECT_EQ(c.disabledFace(), (app::Rgb{0, 132, 202}));
  EXPECT_EQ(c.fullscreen, 0);
  EXPECT_FALSE(std::filesystem::exists(path()));  // reading never creates the file
}

TEST_F(IniTest, ColoursWrapAndBooleansNormalise) {
  writeFile(path(),
            "[identify]\nshow_info_always=7\nget_report=-2\ngray_live=0\ncolor_live=-1\n"
            "threshold=-3\n[UI]\nBG_R=300\nBG_G=10\nBG_B=-1\nfullscreen=2\n");
  const AppConfig c = app::loadAppConfig(IniFile(path()));
  EXPECT_EQ(c.show_info_always, 1);
  EXPECT_EQ(c.get_report, 1);
  EXPECT_EQ(c.gray_live, 0);
  EXPECT_EQ(c.color_live, -1);
  EXPECT_EQ(c.threshold, -3);  // kept as read
  EXPECT_EQ(c.BG_R, 44);
  EXPECT_EQ(c.BG_G, 10);
  EXPECT_EQ(c.BG_B, 255);
  EXPECT_EQ(c.disabledFace().g, 236);  // 10 - 30 wraps to 236, not 0
  EXPECT_EQ(c.disabledFace().b, 225);
  EXPECT_EQ(c.fullscreen, 2);
}

TEST_F(IniTest, SaveWritesOnlyChangedKeys) {
  IniFile ini(path());
  AppConfig c;
  // Unchanged form: nothing written, no file created.
  EXPECT_TRUE(app::saveConfigForm(c, app::formFromConfig(c), ini).empty());
  EXPECT_FALSE(std::filesystem::exists(path()));

  app::ConfigForm f = app::formFromConfig(c);
  f.resetTime = "9";
  EXPECT_EQ(app::saveConfigForm(c, f, ini), std::vector<std::string>{"reset_time"});
  EXPECT_EQ(readFile(path()), "[identify]\nreset_time=9\n");
  EXPECT_EQ(c.reset_time, 9);

  f = app::formFromConfig(c);
  f.threshold = "";       // empty edit saves 0
  f.timeout = "12x";      // not a number: 0
  f.getReport = true;
  EXPECT_EQ(app::saveConfigForm(c, f, ini),
            (std::vector<std::string>{"threshold", "timeout", "get_report"}));
  EXPECT_EQ(c.threshold, 0);
  EXPECT_EQ(c.timeout, 0);
  EXPECT_EQ(c.get_report, 1);
}

TEST_F(IniTest, UnavailableColourLivenessIsSavedAsZero) {
  IniFile ini(path());
  AppConfig c;
  c.color_live = -1;
  const app::ConfigForm f = app::formFromConfig(c);
  EXPECT_FALSE(f.colourLive);
  EXPECT_FALSE(f.colourLiveEnabled);
  EXPECT_EQ(app::saveConfigForm(c, f, ini), std::vector<std::string>{"color_live"});
  EXPECT_EQ(c.color_live, 0);
  EXPECT_EQ(app::loadAppConfig(ini).color_live, 0);  // stays off at the next start
  // Any other odd value shows unchecked but enabled.
  c.color_live = 5;
  EXPECT_TRUE(app::formFromConfig(c).colourLiveEnabled);
  EXPECT_FALSE(app::formFromConfig(c).colourLive);
}

TEST(DialogInt, WholeNumbersOnly) {
  const std::pair<const char*, int> cases[] = {
      {"70", 70}, {"-5", -5}, {"", 0}, {"abc", 0}, {"12x", 0}, {"99999999999", 0}, {" 8", 8}};
  for (const auto& [text, value] : cases) EXPECT_EQ(app::dialogInt(text), value) << text;
}

}  // namespace zq::test
