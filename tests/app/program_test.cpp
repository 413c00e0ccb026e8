// The staged program itself: a second start asks the running one to bring
// its window forward, says so, and ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/shell/single_instance.h"
#include "test_dir.h"

namespace zq::test {

TEST(Program, SecondStartBringsTheRunningWindowForwardAndEnds) {
  const char* stage = std::getenv("ZQ_STAGE_DIR");
  ASSERT_NE(stage, nullptr);
  const auto dir = freshTestDir("velmora-program");
  app::SingleInstanceGuard first(dir.string());
  ASSERT_EQ(first.result(), app::SingleInstanceGuard::Result::First);

  const std::string program = std::string(stage) + "/Velmora";
  const std::string out = (dir / "out.txt").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::unsetenv("DISPLAY");  // a window would need one: the run proves there is none
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (std::freopen(out.c_str(), "w", stdout) == nullptr || std::freopen(out.c_str(), "a", stderr) == nullptr)
      ::_exit(126);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Stands in for the running program: answers the second start's request.
  bool asked = false;
  pollfd request{first.requestFd(), POLLIN, 0};
  if (::poll(&request, 1, 20000) == 1) asked = first.takeRequest();
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the second instance kept running";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(asked);
  EXPECT_EQ(readFile(out), std::string("Velmora: ") + app::SingleInstanceGuard::kShownText + "\n");
  std::filesystem::remove_all(dir);
}

}  // namespace zq::test
