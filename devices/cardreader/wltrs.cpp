// libWltRS.so: decodes the virtual reader's compressed card photo file into a
// 102 x 126 24-bit BMP beside it (same name, extension .bmp). The holder's
// photo is personal data: the BMP is owner-only and replaces its name by
// rename, so a link or FIFO planted at the name is neither followed nor
// blocks; the input is never read from a FIFO either.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/cardreader/photo_block.h"
#include "devices/cardreader/reader_status.h"
#include "platform/fs/safe_file.h"

using namespace zq::cardreader;

// `interfaceSelector` names the reader's port kind on readers that have more
// than one; the virtual reader has one and ignores it.
extern "C" __attribute__((visibility("default"))) int GetBmp(char* file,
                                                             int /*interfaceSelector*/) {
  if (!file || !*file) return kBmpNoFile;
  std::error_code ec;
  zq::fs::UniqueFd in = zq::fs::openRegularForRead(file, true, ec);
  if (!in) return kBmpNoFile;
  // Only the first block counts; a longer file is read no further.
  std::vector<uint8_t> block(kPhotoBlockBytes);
  size_t size = 0;
  while (size < block.size()) {
    const ssize_t n = ::read(in.get(), block.data() + size, block.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kBmpNoFile;
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }

  PhotoError error = PhotoError::None;
  auto photo = decodePhotoBlock(block.data(), size, &error);
  if (!photo) return error == PhotoError::NotOurs ? kBmpNotOurs : kBmpCorrupt;

  std::filesystem::path bmpPath(file);
  bmpPath.replace_extension(".bmp");
  const std::string bmp = encodeBmp(*photo);
  const auto [folder, name] = zq::fs::splitPath(bmpPath.string());
  zq::fs::UniqueFd dir = zq::fs::openTrustedDir(folder.empty() ? "." : folder, false, 0, ec);
  if (!dir || !zq::fs::replaceFile(dir.get(), name, bmp, zq::fs::kPrivateFileMode, ec)) return kBmpNotWritten;
  return kBmpDone;
}
