#include "platform/text/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace zq::text {
namespace {

// Converts one code unit sequence at a time; on an unconvertible or invalid
// input it emits `fallback` and skips `skip` input bytes.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string convert(std::string_view in, std::string_view fallback, size_t skip) {
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[256];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, dst - buf);
      if (rc != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: unconvertible character or truncated sequence.
      out.append(fallback);
      size_t n = std::min(skipLength(src, srcLeft, skip), srcLeft);
      src += n;
      srcLeft -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  // For UTF-8 input skip a whole character, otherwise a fixed unit.
  static size_t skipLength(const char* p, size_t left, size_t unit) {
    if (unit != 0) return unit;
    auto c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, left);
  }
  iconv_t cd_;
};

}  // namespace

std::string utf8ToGbk(std::string_view utf8, char fallback) {
  thread_local Converter c("GBK", "UTF-8");
  return c.convert(utf8, std::string(1, fallback), 0);
}

std::string gbkToUtf8(std::string_view gbk) {
  thread_local Converter c("UTF-8", "GBK");
  return c.convert(gbk, "\xEF\xBF\xBD", 1);
}

std::string ucs2leToGbk(std::string_view ucs2le, char fallback) {
  thread_local Converter c("GBK", "UCS-2LE");
  return c.convert(ucs2le.substr(0, ucs2le.size() & ~size_t(1)), std::string(1, fallback), 2);
}

std::vector<std::string_view> utf8Characters(std::string_view utf8) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    n = std::min(n, utf8.size() - i);
    out.push_back(utf8.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace zq::text
