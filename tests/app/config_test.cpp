/*
 * Tests for the INI file reader and writer and for the app settings loaded from and saved through
 * it. Each IniTest works on config.ini inside a fresh folder made in SetUp and removed in
 * TearDown. Tests write raw text with writeFile, then read it back through IniFile or
 * loadAppConfig, or compare the file's exact bytes with readFile. The save tests go
 * formFromConfig, edit form fields, then saveConfigForm, which updates the AppConfig it is given
 * and returns the keys it wrote. Refusals and write failures are collected in SaveProblems, and
 * saveMessage turns them into the user's message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/shell/app_config.h"
#include "app/shell/ini_file.h"
#include "test_dir.h"

namespace zq::test {
using app::AppConfig;
using app::IniFile;

// Every test gets its own folder, so no file carries over between tests; path() always names
// config.ini inside it.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = freshTestDir("velmora-ini"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string path() const { return (dir_ / "config.ini").string(); }
};

TEST_F(IniTest, ReadsLeadingIntegersWithDefaults) {
  // CRLF line ends and a mixed-case section name; [UI] also holds a threshold, to show that a
  // lookup stays inside its own section.
  writeFile(path(),
            "; comment\r\n[Identify]\r\nThreshold = 85 percent\r\nneg=-7\r\nblank=\r\n"
            "junk=abc\r\nbig=4294967297\r\nquoted=\"12\"\r\n[UI]\r\nthreshold=1\r\n");
  IniFile ini(path());
  EXPECT_EQ(ini.readInt("identify", "threshold", 70), 85);  // case-insensitive, leading number
  EXPECT_EQ(ini.readInt("identify", "neg", 0), -7);
  EXPECT_EQ(ini.readInt("identify", "blank", 9), 9);        // empty value: default
  // A value that is present but has no digit reads as 0, while an empty value gives the default.
  EXPECT_EQ(ini.readInt("identify", "junk", 9), 0);         // no digit: 0
  // 4294967297 is 2^32 + 1, so keeping only the low 32 bits leaves 1.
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
  // Only the timeout line changes; the comment, the CRLF ends and the blank line between sections
  // stay byte for byte.
  ASSERT_TRUE(ini.writeInt("identify", "timeout", 12));
  EXPECT_EQ(readFile(path()),
            "; settings\r\n[identify]\r\nthreshold=70\r\ntimeout=12\r\n\r\n[UI]\r\nBG_R=0\r\n");
  // The new line goes after the section's last key, before the blank line, and uses the file's
  // CRLF ends.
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
  // Writing to a missing file creates it with "\n" line ends.
  ASSERT_TRUE(ini.writeInt("identify", "reset_time", 9));
  EXPECT_EQ(readFile(path()), "[identify]\nreset_time=9\n");
  writeFile(path(), "[identify]\nthreshold=70");
  // The last line has no line end, so one is added before the new key is appended.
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
  // Green and blue of the disabled face are 30 below the background: 162 gives 132 and 232 gives
  // 202.
  EXPECT_EQ(c.background(), (app::Rgb{0, 162, 232}));
  EXPECT_EQ(c.disabledFace(), (app::Rgb{0, 132, 202}));
  EXPECT_EQ(c.fullscreen, 0);
  EXPECT_FALSE(std::filesystem::exists(path()));  // reading never creates the file
}

TEST_F(IniTest, ColoursWrapAndBooleansNormalise) {
  writeFile(path(),
            "[identify]\nshow_info_always=7\nget_report=-2\ngray_live=0\n"
            "[UI]\nBG_R=300\nBG_G=10\nBG_B=-1\nfullscreen=2\n");
  const AppConfig c = app::loadAppConfig(IniFile(path()));
  EXPECT_EQ(c.show_info_always, 1);
  EXPECT_EQ(c.get_report, 1);
  EXPECT_EQ(c.gray_live, 0);
  // Colours wrap into a byte: 300 - 256 gives 44 and -1 gives 255. Flags 7 and -2 become 1, while
  // fullscreen keeps 2.
  EXPECT_EQ(c.BG_R, 44);
  EXPECT_EQ(c.BG_G, 10);
  EXPECT_EQ(c.BG_B, 255);
  EXPECT_EQ(c.disabledFace().g, 236);  // 10 - 30 wraps to 236, not 0
  // 255 - 30 gives 225.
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
  // Only reset_time differs from the loaded config, so it is the only key written, and the file
  // holds just that section.
  EXPECT_EQ(app::saveConfigForm(c, f, ini), std::vector<std::string>{"reset_time"});
  EXPECT_EQ(readFile(path()), "[identify]\nreset_time=9\n");
  EXPECT_EQ(c.reset_time, 9);

  f = app::formFromConfig(c);
  f.threshold = "85";
  f.getReport = true;
  app::SaveProblems problems;
  // Keys come back in the order threshold, then get_report; with no problems the message is the
  // success text.
  EXPECT_EQ(app::saveConfigForm(c, f, ini, &problems), (std::vector<std::string>{"threshold", "get_report"}));
  EXPECT_EQ(c.threshold, 85);
  EXPECT_EQ(c.get_report, 1);
  EXPECT_EQ(app::saveMessage(problems), "保存配置成功");
}

// Edits that would open the door or hang the counter are refused, one
// message each; the value in force and the file stay as they were.
TEST_F(IniTest, SaveRefusesValuesOutOfRange) {
  IniFile ini(path());
  // refused counts the fields rejected among threshold (allowed 1 to 100), timeout (1 to 60) and
  // reset (1 to 60).
  const struct { const char* threshold; const char* timeout; const char* reset; int refused; } rows[] = {
      {"", "5", "5", 1},       // cleared edit reads 0
      {"0", "0", "0", 3},
      {"-1", "61", "61", 3},
      {"101", "5", "5", 1},
      {"150", "5", "5", 1},
      {"99999999999", "5", "5", 1},
      {"100", "61", "60", 1},
      {"1", "60", "1", 0},     // the edges are allowed
      {"100", "1", "60", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.threshold);
    AppConfig c;
    app::ConfigForm f = app::formFromConfig(c);
    f.threshold = r.threshold, f.timeout = r.timeout, f.resetTime = r.reset;
    app::SaveProblems problems;
    app::saveConfigForm(c, f, ini, &problems);
    EXPECT_EQ(problems.refused.size(), static_cast<size_t>(r.refused));
    EXPECT_EQ(problems.refusedKeys.size(), problems.refused.size());
    // Each row starts from a default AppConfig, so a refused edit leaves the default value in
    // force.
    EXPECT_GE(c.threshold, 1);
    EXPECT_LE(c.threshold, 100);
    EXPECT_GE(c.timeout, 1);
    EXPECT_GE(c.reset_time, 1);
    // Re-reading the file gives the same values, so a refused value is neither applied nor
    // written.
    const AppConfig reread = app::loadAppConfig(ini);
    EXPECT_EQ(reread.threshold, c.threshold);
    EXPECT_EQ(reread.timeout, c.timeout);
    if (r.refused > 0) {
      EXPECT_NE(app::saveMessage(problems).find("超出范围"), std::string::npos);
    }
    if (std::string(r.threshold) == "150") {
      EXPECT_EQ(app::saveMessage(problems), "验证门限超出范围（允许 1～100），未保存该项");
    }
    // The refused == 1 guard picks the row where only the timeout fails, so the message names just
    // that field.
    if (std::string(r.timeout) == "61" && r.refused == 1) {
      EXPECT_EQ(app::saveMessage(problems), "验证超时失败时间超出范围（允许 1～60），未保存该项");
    }
  }
}

TEST_F(IniTest, ReadOnlyFileIsRespectedAndTheSaveSaysSo) {
  writeFile(path(), "[identify]\nthreshold=70\n");
  // The write fails, yet c takes the new value for this run, notWritten is set and the file keeps
  // its old text.
  std::filesystem::permissions(path(), std::filesystem::perms::owner_read);
  IniFile ini(path());
  AppConfig c = app::loadAppConfig(ini);
  app::ConfigForm f = app::formFromConfig(c);
  f.threshold = "80";
  app::SaveProblems problems;
  app::saveConfigForm(c, f, ini, &problems);
  EXPECT_TRUE(problems.notWritten);
  EXPECT_EQ(c.threshold, 80);  // in force for this run
  EXPECT_EQ(readFile(path()), "[identify]\nthreshold=70\n");
  EXPECT_NE(app::saveMessage(problems).find("未能保存"), std::string::npos);
  EXPECT_FALSE(ini.writeInt("identify", "gray_live", 1));
}

TEST_F(IniTest, FifoAtTheNameReadsAsNoFile) {
  // A FIFO at the config name has to read as a missing file and give the defaults.
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  const AppConfig c = app::loadAppConfig(IniFile(path()));  // would block forever on a plain open
  EXPECT_EQ(c.threshold, 70);
}

// Hostile values in config.ini: each falls back to its default with a
// warning, and none lets more people through or switches a check off.
TEST_F(IniTest, HostileSettingsFallBackToSafeDefaults) {
  // Each row writes one line under [identify]; the columns are the expected threshold, timeout,
  // reset_time, color_live and number of warnings.
  const struct { const char* line; int threshold, timeout, reset, colour; size_t warnings; } rows[] = {
      {"threshold=abc", 70, 5, 5, 1, 1},
      {"threshold=0", 70, 5, 5, 1, 1},
      {"threshold=-50", 70, 5, 5, 1, 1},
      {"threshold=0x46", 70, 5, 5, 1, 1},
      {"threshold=4294967366", 70, 5, 5, 1, 1},  // would wrap to 70 in the classic reader
      {"threshold=49", 49, 5, 5, 1, 0},          // low, but the operator's choice
      {"threshold=101", 70, 5, 5, 1, 1},
      {"threshold=", 70, 5, 5, 1, 0},            // blank: the default, nothing to report
      {"threshold= 85 ", 85, 5, 5, 1, 0},
      {"color_live=2", 70, 5, 5, 1, 1},
      {"color_live=-1", 70, 5, 5, 1, 1},         // "unavailable" is never a stored value
      {"color_live=0", 70, 5, 5, 0, 0},
      {"color_live=yes", 70, 5, 5, 1, 1},
      {"timeout=0", 70, 5, 5, 1, 1},
      {"timeout=-3", 70, 5, 5, 1, 1},
      {"timeout=86400", 70, 5, 5, 1, 1},
      {"timeout=60", 70, 60, 5, 1, 0},
      {"reset_time=0", 70, 5, 5, 1, 1},
      {"reset_time=2147483647", 70, 5, 5, 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    writeFile(path(), std::string("[identify]\n") + r.line + "\n");
    std::vector<std::string> warnings;
    // Warnings are collected through the pointer; the defaults are 70, 5, 5 and 1.
    const AppConfig c = app::loadAppConfig(IniFile(path()), &warnings);
    EXPECT_EQ(c.threshold, r.threshold);
    EXPECT_EQ(c.timeout, r.timeout);
    EXPECT_EQ(c.reset_time, r.reset);
    EXPECT_EQ(c.color_live, r.colour);
    EXPECT_EQ(warnings.size(), r.warnings);
  }
}

TEST_F(IniTest, UnavailableColourLivenessIsSavedAsZero) {
  IniFile ini(path());
  AppConfig c;
  // -1 means colour liveness is unavailable; the form shows it unchecked and disabled.
  c.color_live = -1;
  const app::ConfigForm f = app::formFromConfig(c);
  EXPECT_FALSE(f.colourLive);
  EXPECT_FALSE(f.colourLiveEnabled);
  // The form was not edited, yet color_live is written, because the form's false is saved as 0 and
  // that differs from -1.
  EXPECT_EQ(app::saveConfigForm(c, f, ini), std::vector<std::string>{"color_live"});
  EXPECT_EQ(c.color_live, 0);
  EXPECT_EQ(app::loadAppConfig(ini).color_live, 0);  // stays off at the next start
  // Any other odd value shows unchecked but enabled.
  c.color_live = 5;
  EXPECT_TRUE(app::formFromConfig(c).colourLiveEnabled);
  EXPECT_FALSE(app::formFromConfig(c).colourLive);
}

// dialogInt takes only a whole integer; a leading space is accepted, while trailing letters, an
// empty text or an out-of-range number give 0.
TEST(DialogInt, WholeNumbersOnly) {
  const std::pair<const char*, int> cases[] = {
      {"70", 70}, {"-5", -5}, {"", 0}, {"abc", 0}, {"12x", 0}, {"99999999999", 0}, {" 8", 8}};
  for (const auto& [text, value] : cases) EXPECT_EQ(app::dialogInt(text), value) << text;
}

}  // namespace zq::test
