#include <sys/stat.h>

#include "platform/text/text_codec.h"
#include "sdk_fixture.h"

namespace zq::test {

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
  EXPECT_EQ(messages[0], "实例化Filter Graph失败!");
  struct stat st {};
  ASSERT_EQ(::stat(logPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(ErrorReportTest, NeverFollowsSymlinkButStillShowsBox) {
  auto target = dir_ / "elsewhere";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, logPath_);
  ShowErrorBox(1);
  sdk::reportError("MC Stop Error!");
  EXPECT_EQ(messages.size(), 1u);
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep");
}

TEST_F(ErrorReportTest, AppendsWithoutTruncating) {
  ShowErrorBox(1);
  sdk::reportError("one");
  sdk::reportError("two");
  const std::string log = logText();
  EXPECT_NE(log.find("one\r\r\n"), std::string::npos);
  EXPECT_NE(log.find("two\r\r\n"), std::string::npos);
}

}  // namespace zq::test
