/*
 * Tests the log line format and reportError, which writes a GBK line to the log file and shows the
 * UTF-8 text in a box, but only while the error box switch is on. The log is opened only as a
 * regular file the user owns, with mode 0600 and no following of links or FIFOs. DefaultLogTest
 * covers how the default log folder is picked from XDG_RUNTIME_DIR, then XDG_CACHE_HOME, then
 * HOME/.cache, and how its zqscan folder is kept at 0700.
 */
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/text/text_codec.h"
#include "sdk_fixture.h"

namespace zq::test {

// tm_mon 2 prints as month 03 and tm_hour 9 as 09, but tm_mday 7 prints as a bare 7. Three spaces
// come before the text, and the line ends with CR CR LF.
TEST(LogLine, DayIsUnpaddedAndLineEndsCrCrLf) {
  std::tm t{};
  t.tm_year = 2019 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 1;
  EXPECT_EQ(sdk::formatLogLine(t, "MC Run Error!"), "[2019-03-7 09:05:01]   MC Run Error!\r\r\n");
}

class ErrorReportTest : public SdkTest {};

// With the switch off (the fixture's default here), neither a box nor a log file appears.
TEST_F(ErrorReportTest, SilentWhileSwitchedOff) {
  sdk::reportError("MC Run Error!");
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(std::filesystem::exists(logPath_));
}

TEST_F(ErrorReportTest, WritesGbkLineAndShowsBox) {
  sdk::setLocalClock([] {
    std::tm t{};
    t.tm_year = 119, t.tm_mon = 2, t.tm_mday = 7, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 1;
    return t;
  });
  ASSERT_EQ(ShowErrorBox(1), 1);
  sdk::reportError("实例化Filter Graph失败!");
  const std::string expected =
      "[2019-03-7 09:05:01]   " + text::utf8ToGbk("实例化Filter Graph失败!") + "\r\r\n";
  EXPECT_EQ(logText(), expected);
  // GBK bytes of 实例化, as older readers of the log expect them.
  EXPECT_EQ(expected.substr(23, 6), "\xCA\xB5\xC0\xFD\xBB\xAF");
  ASSERT_EQ(messages.size(), 1u);
  // The box gets the UTF-8 text; only the log line is converted.
  EXPECT_EQ(messages[0], "实例化Filter Graph失败!");
  struct stat st {};
  ASSERT_EQ(::stat(logPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(ErrorReportTest, NeverFollowsSymlinkButStillShowsBox) {
  auto target = dir_ / "elsewhere";
  std::ofstream(target) << "keep";
  // The log name is a link to an existing file. reportError must neither write through it nor skip
  // the box.
  std::filesystem::create_symlink(target, logPath_);
  ShowErrorBox(1);
  sdk::reportError("MC Stop Error!");
  EXPECT_EQ(messages.size(), 1u);
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep");
}

// Two reports must both be present, so each write appends rather than truncating.
TEST_F(ErrorReportTest, AppendsWithoutTruncating) {
  ShowErrorBox(1);
  sdk::reportError("one");
  sdk::reportError("two");
  const std::string log = logText();
  EXPECT_NE(log.find("one\r\r\n"), std::string::npos);
  EXPECT_NE(log.find("two\r\r\n"), std::string::npos);
}

/// Runs with the variables of the default log folder replaced, and restores them.
class DefaultLogTest : public SdkTest {
 protected:
  // The three base-folder variables are saved and unset, so each test sets only the ones it means
  // to test.
  void SetUp() override {
    SdkTest::SetUp();
    for (const char* name : kVariables) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    ::unsetenv("ZQSCAN_LOG_FILE");
    // With umask 0 the modes checked below are exactly the ones the SDK requests.
    oldUmask_ = ::umask(0);  // modes below are the SDK's own, whatever the machine's umask
    ShowErrorBox(1);
  }
  void TearDown() override {
    ::umask(oldUmask_);
    // saved_ was filled in kVariables order, so index i restores kVariables[i].
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        ::setenv(kVariables[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kVariables[i]);
    }
    SdkTest::TearDown();
  }
  // lstat reports a link's own mode rather than its target's. A missing path gives 0, so the mode
  // check fails instead of throwing.
  static mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  static constexpr const char* kVariables[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved_;
  mode_t oldUmask_ = 0;
};

TEST_F(DefaultLogTest, GoesToAPrivateFolderOfTheRuntimeElseTheCacheFolder) {
  struct Case {
    const char* variable;
    std::string value, folder;
  };
  const Case cases[] = {
      {"XDG_RUNTIME_DIR", (dir_ / "run").string(), (dir_ / "run/zqscan").string()},
      {"XDG_CACHE_HOME", (dir_ / "cache").string(), (dir_ / "cache/zqscan").string()},
      {"HOME", (dir_ / "home").string(), (dir_ / "home/.cache/zqscan").string()},
  };
  // Each variable is set alone and unset after its case, so exactly one candidate is present at a
  // time. Its base folder is created first, leaving only the zqscan folder for the SDK to make.
  for (const auto& c : cases) {
    ::setenv(c.variable, c.value.c_str(), 1);
    std::filesystem::create_directories(c.value);
    ASSERT_EQ(sdk::logFilePath(), c.folder + "/zq.log") << c.variable;
    sdk::reportError("MC Run Error!");
    EXPECT_EQ(modeOf(c.folder), 0700u) << c.variable;
    EXPECT_EQ(modeOf(c.folder + "/zq.log"), 0600u) << c.variable;
    ::unsetenv(c.variable);
  }
  // A relative value is no folder of the user's: the next candidate is taken.
  ::setenv("XDG_RUNTIME_DIR", "run", 1);
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  // Relative "run" is passed over and HOME/.cache is used.
  EXPECT_EQ(sdk::logFilePath(), (dir_ / "home/.cache/zqscan/zq.log").string());
}

TEST_F(DefaultLogTest, OwnFolderOpenToOthersIsMadePrivateAgain) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  std::filesystem::create_directory(dir_ / "zqscan");
  ::chmod((dir_ / "zqscan").c_str(), 0777);
  sdk::reportError("MC Run Error!");
  // An existing own folder with mode 0777 is changed back to 0700 and then used.
  EXPECT_EQ(modeOf(dir_ / "zqscan"), 0700u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "zqscan/zq.log"));
}

TEST_F(DefaultLogTest, FifoOrLinkAtTheNameNeitherHangsNorIsWrittenThrough) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  std::filesystem::create_directory(dir_ / "zqscan");
  const auto log = dir_ / "zqscan/zq.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  sdk::reportError("MC Run Error!");  // would block forever opening the FIFO for writing
  EXPECT_EQ(messages.size(), 1u);     // the box is still shown
  std::filesystem::remove(log);
  std::ofstream(dir_ / "target") << "keep";
  std::filesystem::create_symlink(dir_ / "target", log);
  sdk::reportError("MC Run Error!");
  std::ifstream in(dir_ / "target");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep");
}

// Needs root to chown to uid 12345. A file of 6 bytes ("theirs") must keep its size, and a folder
// owned by that uid must keep mode 0755 and get no log.
TEST_F(DefaultLogTest, AnotherUsersFileOrFolderIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  std::filesystem::create_directory(dir_ / "zqscan");
  const auto log = dir_ / "zqscan/zq.log";
  std::ofstream(log) << "theirs";
  ASSERT_EQ(::chown(log.c_str(), 12345, 12345), 0);
  sdk::reportError("MC Run Error!");
  EXPECT_EQ(std::filesystem::file_size(log), 6u);
  // Their folder: not used, and left as it is.
  std::filesystem::remove(log);
  ASSERT_EQ(::chown((dir_ / "zqscan").c_str(), 12345, 12345), 0);
  ::chmod((dir_ / "zqscan").c_str(), 0755);
  sdk::reportError("MC Run Error!");
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(modeOf(dir_ / "zqscan"), 0755u);
}

}  // namespace zq::test
