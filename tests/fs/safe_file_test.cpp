/*
 * Drives the descriptor-relative file helpers against a scratch directory. Each test opens that
 * directory as a base descriptor, asks the helpers to open, create, replace or read names below
 * it, and then checks the result on disk through ordinary paths. SetUp pins the umask to 022 so
 * the expected modes depend only on what the helpers are given, and TearDown restores the caller's
 * umask before deleting the tree.
 */
#include "platform/fs/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zq::fs::UniqueFd;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/safe_file_test.XXXXXX";
    // mkdtemp fills in the X's of the local array and returns it, so the path is copied into root_
    // before the array goes out of scope.
    root_ = ::mkdtemp(pattern);
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    fs::remove_all(root_);
  }
  UniqueFd rootFd() {
    std::error_code ec;
    UniqueFd fd = zq::fs::openTrustedDir(root_, false, 0700, ec);
    EXPECT_FALSE(ec) << ec.message();
    return fd;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_;
  mode_t oldMask_ = 0;
};

TEST_F(SafeFileTest, CreatesPrivateFoldersAndRefusesLinksAtAnyLevel) {
  UniqueFd base = rootFd();
  std::error_code ec;
  UniqueFd made = zq::fs::openDirBelow(base.get(), "a/b", true, 0700, ec);
  ASSERT_TRUE(made) << ec.message();
  // Masking with perms::all drops the type bits, so only the mode is compared: the created folder
  // must be 0700.
  EXPECT_EQ(fs::status(root_ / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);

  fs::create_directory(root_ / "outside");
  fs::create_directory_symlink(root_ / "outside", root_ / "a" / "link");
  // The link sits inside the tree but points out of it; even with creation asked for, nothing may
  // appear in the link's target.
  EXPECT_FALSE(zq::fs::openDirBelow(base.get(), "a/link/c", true, 0700, ec));
  EXPECT_FALSE(fs::exists(root_ / "outside" / "c"));
  EXPECT_FALSE(zq::fs::openDirBelow(base.get(), "../x", true, 0700, ec));
  EXPECT_FALSE(zq::fs::openDirBelow(base.get(), "/etc", false, 0700, ec));
}

TEST_F(SafeFileTest, FifoAndLinkAreRefusedWithoutBlocking) {
  UniqueFd base = rootFd();
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  std::ofstream(root_ / "target") << "secret";
  fs::create_symlink(root_ / "target", root_ / "link");
  std::error_code ec;
  // A plain open of a FIFO for reading waits for a writer, so these checks finish only if the
  // helpers refuse the FIFO without waiting.
  EXPECT_FALSE(zq::fs::openRegularForRead(base.get(), "fifo", false, ec));
  EXPECT_FALSE(zq::fs::openForAppend(base.get(), "fifo", 0600, ec));
  // The third argument decides the final link: with true it is refused, and with false it is
  // followed to the regular target. Appending refuses the link either way.
  EXPECT_FALSE(zq::fs::openRegularForRead(base.get(), "link", true, ec));
  EXPECT_TRUE(zq::fs::openRegularForRead(base.get(), "link", false, ec));
  EXPECT_FALSE(zq::fs::openForAppend(base.get(), "link", 0600, ec));
  EXPECT_EQ(read(root_ / "target"), "secret");
}

TEST_F(SafeFileTest, ReplaceSwapsWholeFileAndReplacesALinkInsteadOfFollowingIt) {
  UniqueFd base = rootFd();
  std::ofstream(root_ / "victim") << "keep";
  fs::create_symlink(root_ / "victim", root_ / "data");
  std::error_code ec;
  ASSERT_TRUE(zq::fs::replaceFile(base.get(), "data", std::string_view("new"), 0600, ec)) << ec.message();
  EXPECT_EQ(read(root_ / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(root_ / "data"));
  EXPECT_EQ(read(root_ / "data"), "new");
  EXPECT_EQ(fs::status(root_ / "data").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(SafeFileTest, AbandonedAtomicFileLeavesTheOldFile) {
  UniqueFd base = rootFd();
  std::ofstream(root_ / "doc") << "old";
  {
    std::error_code ec;
    zq::fs::AtomicFile file(base.get(), "doc", 0600, ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(::write(file.fd(), "partial", 7), 7);
  }
  EXPECT_EQ(read(root_ / "doc"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(SafeFileTest, ReadAllRefusesAFileLargerThanTheLimit) {
  UniqueFd base = rootFd();
  {
    std::ofstream out(root_ / "big");
    out << "0123456789";
  }
  std::error_code ec;
  UniqueFd fd = zq::fs::openRegularForRead(base.get(), "big", true, ec);
  std::vector<std::byte> bytes;
  // The limit is inclusive: on the same descriptor, a 10-byte file fails with a limit of 9 and is
  // read whole with a limit of 10.
  EXPECT_FALSE(zq::fs::readAll(fd.get(), 9, bytes, ec));
  EXPECT_EQ(ec, std::errc::file_too_large);
  EXPECT_TRUE(zq::fs::readAll(fd.get(), 10, bytes, ec));
  EXPECT_EQ(bytes.size(), 10u);
}

}  // namespace
