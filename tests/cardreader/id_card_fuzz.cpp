// libFuzzer target: the two blocks a card read hands out come from outside.
// The text block decoder takes any 256 bytes; the photo block decoder any
// bytes at all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/verify/id_card.h"
#include "devices/cardreader/photo_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zq::app::NationTable nations;
  std::array<uint8_t, zq::app::kCardTextBlockSize> block{};
  std::memcpy(block.data(), data, size < block.size() ? size : block.size());
  zq::app::decodeCardText(block.data(), nations);
  zq::cardreader::decodePhotoBlock(data, size, nullptr);
  return 0;
}
