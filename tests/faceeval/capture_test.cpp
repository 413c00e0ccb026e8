// zqfacecapture with the virtual reader and camera: the layout zqfaceeval
// reads, owner-only files, the consent line, and the folders it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/zqfaceeval/error_rates.h"
#include "tools/zqfaceeval/face_folder.h"

namespace zq::faceeval {
namespace {

namespace fs = std::filesystem;

class FaceCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* stage = std::getenv("ZQ_STAGE_DIR");
    stage_ = stage ? stage : ZQ_BUILD_STAGE_DIR;
    dir_ = fs::temp_directory_path() / ("zq-facecapture-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "reader");
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
    setenv("ZQSCAN_VIRTUAL_CAMERAS", "document;face", 1);
    setenv("SDTAPI_READER_DIR", (dir_ / "reader").c_str(), 1);
    ::umask(022);
  }
  void TearDown() override { fs::remove_all(dir_); }
  int run(const std::string& args) {
    const int status = std::system((stage_ + "/zqfacecapture " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void place() {
    ASSERT_EQ(std::system((stage_ + "/zqcard place " + ZQ_DEMO_DIR + "/cards/demo.card >/dev/null").c_str()), 0);
  }
  static unsigned mode(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  std::string stage_;
  fs::path dir_;
};

TEST_F(FaceCapture, CardAndLivePicturesMakeAnAttemptTheHolderPasses) {
  place();
  const fs::path set = dir_ / "set";
  ASSERT_EQ(run("--consent 'form 7' --pictures 2 --interval 0.2 " + set.string()), 0);
  const fs::path person = set / "person-0001";
  ASSERT_TRUE(fs::is_directory(person));
  EXPECT_EQ(mode(set), 0700u);
  EXPECT_EQ(mode(person), 0700u);

  std::vector<std::string> problems;
  const auto people = readEvaluationFolder(set.string(), problems);
  ASSERT_EQ(people.size(), 1u);
  ASSERT_EQ(people[0].cards.size(), 1u);
  ASSERT_EQ(people[0].live.size(), 2u);
  for (const auto& f : people[0].cards) EXPECT_EQ(mode(f), 0600u) << f;
  for (const auto& f : people[0].live) EXPECT_EQ(mode(f), 0600u) << f;
  std::ifstream consent(person / "consent.txt");
  const std::string text((std::istreambuf_iterator<char>(consent)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("consent=form 7 card=yes pictures=2"), std::string::npos) << text;
  EXPECT_EQ(mode(person / "consent.txt"), 0600u);
  // Nothing of the card's text is kept: only the pictures and the consent.
  for (const auto& e : fs::recursive_directory_iterator(set))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(bytes.find("110108198001153024"), std::string::npos) << e.path();
    }

  // The card photo as the reader decodes it against the camera's pictures.
  const auto ev = evaluateFolder(people, loadFaceModels(stage_ + "/models"));
  ASSERT_EQ(ev.attempts.size(), 1u);
  EXPECT_TRUE(ev.attempts[0].genuine);
  EXPECT_TRUE(accepted(ev.attempts[0].distance, kDefaultSetting)) << ev.attempts[0].distance;

  // A second session for the same person adds to the folder; a new one gets the next number.
  place();  // the reader reads a card once until it is put on again
  ASSERT_EQ(run("--consent 'form 7' --person person-0001 --pictures 1 " + set.string()), 0);
  ASSERT_EQ(run("--consent 'form 8' --no-card --pictures 1 " + set.string()), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(person / "live"), fs::directory_iterator()), 3);
  EXPECT_TRUE(fs::is_directory(set / "person-0002" / "live"));
}

TEST_F(FaceCapture, RefusesWithoutConsentIntoRecordsOrWithoutACard) {
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(run("--bogus --consent x " + dir_.string() + "/set"), 2);
  EXPECT_EQ(run("--consent x --pictures 0 " + dir_.string() + "/set"), 2);
  EXPECT_EQ(run(dir_.string() + "/set"), 2);                                    // no consent
  EXPECT_EQ(run("--consent x " + dir_.string() + "/data/id_logs/set"), 2);      // the records
  EXPECT_EQ(run("--consent x --person ../up " + dir_.string() + "/set"), 2);   // not a plain name
  EXPECT_FALSE(fs::exists(dir_ / "data"));
  // No card on the reader: nothing taken, no person folder.
  EXPECT_EQ(run("--consent x --wait 1 " + dir_.string() + "/set"), 1);
  EXPECT_FALSE(fs::exists(dir_ / "set" / "person-0001"));
}

}  // namespace
}  // namespace zq::faceeval
