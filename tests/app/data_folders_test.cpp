// Where settings, records and card photo files go for a writable program
// folder, an installed (read-only) one and a demo's private data folder.
#include "app/shell/data_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/shell/app_config.h"
#include "app/shell/ini_file.h"
#include "app/records/record_store.h"
#include "tests/app/test_dir.h"

namespace fs = std::filesystem;
using zq::app::chooseDataFolders;
using zq::app::DataFolders;
using zq::app::FolderEnv;

namespace {

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class DataFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldMask_ = ::umask(022);
    dir_ = zq::test::freshTestDir("data-folders");
    program_ = dir_ / "program";
    fs::create_directories(program_);
    paths_ = {(dir_ / "config").string(), (dir_ / "share").string(), (dir_ / "run").string(),
              (dir_ / "home").string(), (dir_ / "tmp").string()};
    for (const auto& p : paths_) fs::create_directories(p);
    ::chmod(paths_[2].c_str(), 0700);
    env_.configHome = paths_[0].c_str();
    env_.dataHome = paths_[1].c_str();
    env_.runtimeDir = paths_[2].c_str();
    env_.home = paths_[3].c_str();
    env_.tmpDir = paths_[4].c_str();
  }
  void TearDown() override {
    fs::permissions(program_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
    ::umask(oldMask_);
  }
  // An installed program: its folder read-only (root could still write
  // there, so the writability is given as the program would find it).
  DataFolders installed(std::string& error) {
    fs::permissions(program_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(::geteuid() == 0 || !zq::app::programFolderTakesData(program_.string()));
    return chooseDataFolders(program_.string(), false, env_, error);
  }

  mode_t oldMask_ = 0;
  fs::path dir_, program_;
  std::vector<std::string> paths_;
  FolderEnv env_;
};

TEST(ProgramFolder, TheSystemTreeNeverTakesDataEvenForRoot) {
  EXPECT_FALSE(zq::app::programFolderTakesData("/usr/bin"));
  EXPECT_FALSE(zq::app::programFolderTakesData("/usr/lib/velmora"));
}

TEST_F(DataFoldersTest, PackagedProgramFolderNeverTakesDataEvenWhenWritable) {
  // A package's program folder unpacked outside /usr, run by root: writable,
  // yet installed. The marker may be any kind of entry, a dangling link too.
  ASSERT_TRUE(zq::app::programFolderTakesData(program_.string()));
  fs::create_symlink("nowhere", program_ / zq::app::kInstalledMarkerName);
  EXPECT_FALSE(zq::app::programFolderTakesData(program_.string()));
  std::string error;
  const DataFolders f = chooseDataFolders(program_.string(), env_, error);
  EXPECT_FALSE(f.beside);
  EXPECT_EQ(f.data, paths_[1] + "/velmora");
  EXPECT_EQ(f.cardFiles, paths_[2] + "/velmora");
}

TEST_F(DataFoldersTest, WritableProgramFolderKeepsEverythingBesideTheProgram) {
  std::string error;
  const DataFolders f = chooseDataFolders(program_.string(), env_, error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(f.beside);
  EXPECT_EQ(f.config, program_.string());
  EXPECT_EQ(f.data, program_.string());
  EXPECT_EQ(f.cardFiles, "");
}

TEST_F(DataFoldersTest, InstalledProgramWritesSettingsRecordsAndCardFilesToTheUserFolders) {
  std::string error;
  const DataFolders f = installed(error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_FALSE(f.beside);
  EXPECT_EQ(f.config, paths_[0] + "/velmora");
  EXPECT_EQ(f.data, paths_[1] + "/velmora");
  EXPECT_EQ(f.cardFiles, paths_[2] + "/velmora");
  for (const auto& p : {f.config, f.data, f.cardFiles}) EXPECT_EQ(modeOf(p), 0700u) << p;

  // What the program then writes lands there, and nothing in the program folder.
  zq::app::IniFile ini(zq::app::configPath(f.config));
  EXPECT_TRUE(ini.writeInt("identify", "threshold", 80));
  zq::records::RecordStore store(f.data);
  EXPECT_FALSE(store.prepareLivePicture(zq::records::RecordTime::now()).empty());
  EXPECT_TRUE(fs::exists(fs::path(f.config) / "config.ini"));
  EXPECT_TRUE(fs::exists(fs::path(f.data) / "id_logs"));
  EXPECT_TRUE(fs::is_empty(program_));
}

TEST_F(DataFoldersTest, WithoutXdgVariablesTheHomeFoldersAreUsed) {
  env_.configHome = env_.dataHome = env_.runtimeDir = nullptr;
  std::string error;
  const DataFolders f = installed(error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(f.config, paths_[3] + "/.config/velmora");
  EXPECT_EQ(f.data, paths_[3] + "/.local/share/velmora");
  // No runtime folder: a per-user folder in the temporary folder, private.
  EXPECT_EQ(f.cardFiles, paths_[4] + "/velmora-" + std::to_string(::geteuid()));
  EXPECT_EQ(modeOf(f.cardFiles), 0700u);
}

TEST_F(DataFoldersTest, CardFilesNeverGoThroughALinkOrAnOpenFolder) {
  // A runtime folder others can write into is not used, and a link planted
  // at the fixed temporary name is not followed: a fresh folder is made.
  ::chmod(paths_[2].c_str(), 0777);
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", paths_[4] + "/velmora-" + std::to_string(::geteuid()));
  const std::string data = (dir_ / "data").string();
  env_.dataDir = data.c_str();
  std::string error;
  const DataFolders f = chooseDataFolders(program_.string(), env_, error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(fs::path(f.cardFiles).parent_path(), fs::path(paths_[4]));
  EXPECT_NE(fs::path(f.cardFiles).filename(), "velmora-" + std::to_string(::geteuid()));
  EXPECT_FALSE(fs::is_symlink(f.cardFiles));
  EXPECT_EQ(modeOf(f.cardFiles), 0700u);
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(DataFoldersTest, DataDirOverridesEvenAWritableProgramFolder) {
  const std::string data = (dir_ / "demo-data").string();
  env_.dataDir = data.c_str();
  std::string error;
  const DataFolders f = chooseDataFolders(program_.string(), env_, error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_FALSE(f.beside);
  EXPECT_EQ(f.config, data);
  EXPECT_EQ(f.data, data);
  EXPECT_EQ(f.cardFiles, paths_[2] + "/velmora");
  EXPECT_EQ(modeOf(data), 0700u);
}

TEST_F(DataFoldersTest, AUserFolderThatCannotBeMadeIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root can write into a read-only folder";
  fs::permissions(paths_[1], fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  const DataFolders f = installed(error);
  EXPECT_NE(error.find(paths_[1] + "/velmora"), std::string::npos) << error;
  // The rest still goes where it belongs; the store reports its own failure.
  EXPECT_EQ(f.config, paths_[0] + "/velmora");
  EXPECT_EQ(f.cardFiles, paths_[2] + "/velmora");
  fs::permissions(paths_[1], fs::perms::owner_all);
}

}  // namespace
