// libWltRS.so: decodes the virtual reader's compressed card photo file into a
// 102 x 126 24-bit BMP beside it (same name, extension .bmp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/cardreader/photo_block.h"
#include "devices/cardreader/reader_status.h"

using namespace zq::cardreader;

// `interfaceSelector` names the reader's port kind on readers that have more
// than one; the virtual reader has one and ignores it.
extern "C" __attribute__((visibility("default"))) int GetBmp(char* file,
                                                             int /*interfaceSelector*/) {
  if (!file || !*file) return kBmpNoFile;
  std::FILE* in = std::fopen(file, "rb");
  if (!in) return kBmpNoFile;
  std::vector<uint8_t> block(kPhotoBlockBytes);
  size_t size = std::fread(block.data(), 1, block.size(), in);
  const bool readError = std::ferror(in) != 0;
  std::fclose(in);
  if (readError) return kBmpNoFile;

  PhotoError error = PhotoError::None;
  auto photo = decodePhotoBlock(block.data(), size, &error);
  if (!photo) return error == PhotoError::NotOurs ? kBmpNotOurs : kBmpCorrupt;

  std::filesystem::path bmpPath(file);
  bmpPath.replace_extension(".bmp");
  std::string bmp = encodeBmp(*photo);
  std::FILE* out = std::fopen(bmpPath.c_str(), "wb");
  if (!out) return kBmpNotWritten;
  const bool written = std::fwrite(bmp.data(), 1, bmp.size(), out) == bmp.size();
  if (std::fclose(out) != 0 || !written) return kBmpNotWritten;
  return kBmpDone;
}
