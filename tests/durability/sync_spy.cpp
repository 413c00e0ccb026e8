/*
 * Intercepts fdatasync and fsync so each flush is noted with the inode, size and folder flag of
 * its file, taken from fstat under a mutex, before the next definition found through
 * dlsym(RTLD_NEXT) does the real work.
 */
#include "sync_spy.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace zq::test {
namespace {

std::mutex mutex;
std::vector<FlushSeen> seen;

void note(int fd) {
  struct stat st {};
  // A descriptor fstat cannot describe is still flushed, just not noted.
  if (::fstat(fd, &st) != 0) return;
  std::lock_guard lock(mutex);
  seen.push_back({st.st_ino, st.st_size, S_ISDIR(st.st_mode)});
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

std::vector<FlushSeen> flushesSeen() {
  std::lock_guard lock(mutex);
  return seen;
}

void clearFlushes() {
  std::lock_guard lock(mutex);
  seen.clear();
}

}  // namespace zq::test

extern "C" int fdatasync(int fd) {
  zq::test::note(fd);
  // Looked up once, on the first call; a function-local static is initialised only once even
  // across threads.
  static const auto real = zq::test::next<int (*)(int)>("fdatasync");
  return real(fd);
}

extern "C" int fsync(int fd) {
  zq::test::note(fd);
  static const auto real = zq::test::next<int (*)(int)>("fsync");
  return real(fd);
}
