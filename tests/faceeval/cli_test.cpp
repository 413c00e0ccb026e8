// zqfaceeval's arguments: --help on standard output, a bad argument refused
// with one line on standard error and exit status 2 before any work.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

Outcome run(const std::string& args, bool errors) {
  const std::string tool = std::string(std::getenv("ZQ_STAGE_DIR")) + "/zqfaceeval";
  const std::string command = tool + " " + args + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  Outcome o;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return o;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), p)) o.out.append(buffer.data(), n);
  const int status = pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

TEST(FaceEvalCli, HelpNamesEveryOption) {
  const Outcome o = run("--help", false);
  EXPECT_EQ(o.status, 0);
  for (const char* option : {"--target-far", "--confidence", "--setting", "--csv", "--attempts", "--plot", "--models",
                             "--quiet", "--liveness", "--mode", "--timeout", "--card", "--config", "--from-labels",
                             "--crops", "--help"})
    EXPECT_NE(o.out.find(option), std::string::npos) << option;
}

TEST(FaceEvalCli, BadArgumentsAreRefusedInOneLine) {
  for (const char* args : {"--bogus /tmp", "--target-far x /tmp", "--target-far 0 /tmp", "--setting 101 /tmp",
                           "--confidence 100 /tmp", "", "/tmp /var", "--liveness --mode 4", "--liveness a b",
                           "--timeout 0 --liveness", "/tmp --csv", "--from-labels labels.txt"}) {
    SCOPED_TRACE(args);
    const Outcome o = run(args, true);
    EXPECT_EQ(o.status, 2);
    ASSERT_FALSE(o.out.empty());
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
  }
}

}  // namespace
