// zqfaceeval's arguments: --help on standard output, a bad argument refused
// with one line on standard error and exit status 2 before any work.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Status stays -1 unless the tool ran and exited normally, so a failed launch or a signal can
// never match an expected exit code.
struct Outcome {
  int status = -1;
  std::string out;
};

// Captures either standard output or standard error, never both, so a test can check each stream
// on its own.
Outcome run(const std::string& args, bool errors) {
  const std::string tool = std::string(std::getenv("ZQ_STAGE_DIR")) + "/zqfaceeval";
  // Redirections apply left to right: "2>&1" first points standard error at the pipe, then
  // ">/dev/null" moves only standard output away, leaving just the errors captured.
  const std::string command = tool + " " + args + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  Outcome o;
  FILE* p = popen(command.c_str(), "r");
  // On a failed popen, out stays empty and status -1.
  if (!p) return o;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), p)) o.out.append(buffer.data(), n);
  const int status = pclose(p);
  // A tool killed by a signal reports -1 rather than a raw wait status.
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
  // The cases cover an unknown option, out-of-range values, a missing or extra folder, a bad
  // liveness mode, a zero timeout, a trailing option with no value and a lone option without a
  // folder.
  for (const char* args : {"--bogus /tmp", "--target-far x /tmp", "--target-far 0 /tmp", "--setting 101 /tmp",
                           "--confidence 100 /tmp", "", "/tmp /var", "--liveness --mode 4", "--liveness a b",
                           "--timeout 0 --liveness", "/tmp --csv", "--from-labels labels.txt"}) {
    SCOPED_TRACE(args);
    const Outcome o = run(args, true);
    EXPECT_EQ(o.status, 2);
    ASSERT_FALSE(o.out.empty());
    // The first newline being the last character means the message is exactly one line ending in a
    // newline.
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
  }
}

// A whole run on a two-person folder: the report, the CSV table of every
// setting, the attempts and a plot that decodes.
TEST(FaceEvalCli, RunWritesReportTableAttemptsAndPlot) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zq-faceeval-cli-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  for (const char* who : {"holder", "second"}) {
    fs::create_directories(dir / "set" / who / "card");
    fs::create_directories(dir / "set" / who / "live");
    cv::Mat portrait = cv::imread(std::string(ZQ_DEMO_DIR) + "/cards/" + who + ".jpg"), card, big;
    ASSERT_FALSE(portrait.empty());
    // The card photo is brought to 102 x 126, the size the card reader's decoder produces.
    cv::resize(portrait, card, cv::Size(102, 126), 0, 0, cv::INTER_AREA);
    ASSERT_TRUE(cv::imwrite((dir / "set" / who / "card" / "zp.bmp").string(), card));
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(170, 170, 170));
    // Scaled to 400 pixels tall and placed 40 from the top, the portrait ends at row 440, inside
    // the 480-row frame.
    cv::resize(portrait, big, cv::Size(), 400.0 / portrait.rows, 400.0 / portrait.rows);
    big.copyTo(frame(cv::Rect((640 - big.cols) / 2, 40, big.cols, big.rows)));
    ASSERT_TRUE(cv::imwrite((dir / "set" / who / "live" / "frame.png").string(), frame));
  }
  const std::string out = (dir / "out").string();
  const Outcome o = run((dir / "set").string() + " --quiet --setting 70 --csv " + out + "-rates.csv --attempts " + out +
                            "-attempts.csv --plot " + out + ".png",
                        false);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("2 people, 2 card photos (2 with a face), 2 live captures (2 with a face)"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("too small to show a false accept rate of 0.100 %"), std::string::npos) << o.out;

  std::ifstream rates(out + "-rates.csv");
  std::string line, row70;
  int lines = 0;
  while (std::getline(rates, line)) {
    ++lines;
    // rfind with position 0 only matches at the start, so this is a prefix test for the setting-70
    // row.
    if (line.rfind("70,", 0) == 0) row70 = line;
  }
  EXPECT_EQ(lines, 101);  // header and settings 1-100
  // Both holders pass at 70 and neither is taken for the other.
  EXPECT_TRUE(row70.ends_with(",0,2,0.000000,0,2,0.000000")) << row70;
  std::ifstream attempts(out + "-attempts.csv");
  lines = 0;
  while (std::getline(attempts, line)) ++lines;
  EXPECT_EQ(lines, 5);  // header and 2 x 2 attempts
  const cv::Mat plot = cv::imread(out + ".png");
  EXPECT_EQ(plot.cols, 960);
  fs::remove_all(dir);
}

}  // namespace
