// Conversions between the system's 8-bit GBK texts, UTF-8 (file names, the
// display) and the card reader's UCS-2. One place, so every edge converts the
// same way. Backed by iconv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zq::text {

/// UTF-8 to GBK. Characters GBK cannot hold become `fallback`.
std::string utf8ToGbk(std::string_view utf8, char fallback = '?');

/// GBK to UTF-8. Invalid byte sequences become U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

/// UCS-2 little-endian (low byte first) to GBK; characters GBK cannot hold
/// become `fallback`. A trailing odd byte is ignored.
std::string ucs2leToGbk(std::string_view ucs2le, char fallback = '?');

/// Splits UTF-8 into its characters (a malformed byte stands alone), so
/// texts can be counted and cut by character without splitting one.
std::vector<std::string_view> utf8Characters(std::string_view utf8);

}  // namespace zq::text
