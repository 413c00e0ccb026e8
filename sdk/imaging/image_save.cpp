// Encoding of the image class by type id, into memory or into a file that
// is replaced whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sdk/imaging/codecs.h"
#include "sdk/imaging/magick_codec.h"

namespace zq::imaging {

namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Writes the bytes to a fresh file beside `path` and renames it over the
// name: readers see the old file or the new one, never a part, and a link
// planted at the name is replaced rather than written through.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string temp = path + ".tmp" + std::to_string(random() & 0xFFFFFF);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
  }
  return false;
}

}  // namespace

bool Image::Encode(std::vector<uint8_t>& out, int typeId) const {
  out.clear();
  if (!IsValid()) return false;
  switch (typeId) {
    case kTypeBmp: return codec::encodeBmp(*this, out);
    case kTypeJpg: return codec::encodeJpeg(*this, out);
    case kTypePng: return codec::encodePng(*this, out);
    case kTypeTif: return codec::encodeTiff(*this, out);
    default: return codec::magickEncode(*this, typeId, out);  // false for WMF/EMF and unknown ids
  }
}

bool Image::Encode(uint8_t*& buffer, int32_t& size, int typeId) const {
  buffer = nullptr;
  size = 0;
  std::vector<uint8_t> bytes;
  if (!Encode(bytes, typeId) || bytes.size() > size_t(INT32_MAX)) return false;
  buffer = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (!buffer) return false;
  std::memcpy(buffer, bytes.data(), bytes.size());
  size = int32_t(bytes.size());
  return true;
}

void Image::FreeMemory(void* buffer) { std::free(buffer); }

bool Image::Save(const std::string& path, int typeId) const {
  std::vector<uint8_t> bytes;
  if (path.empty() || !Encode(bytes, typeId)) return false;
  return replaceFile(path, bytes);
}

}  // namespace zq::imaging
