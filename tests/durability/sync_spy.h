// Watches the flushes the code under test asks of the kernel: this test
// program defines fdatasync and fsync itself, so every call made by the
// statically linked store, settings and card code lands here first, is noted
// with the file it flushed, and is then passed on to the C library.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace zq::test {

struct FlushSeen {
  ino_t inode;
  off_t size;  // the file's size when it was flushed
  bool folder;
};

/// Flushes seen since the last clear.
std::vector<FlushSeen> flushesSeen();
void clearFlushes();

}  // namespace zq::test
