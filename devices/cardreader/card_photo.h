// Loading a holder's photo for a card: any image file OpenCV reads, cut to
// the card photo's proportions around its centre and scaled to 102 x 126.
#pragma once

#include <filesystem>
#include <optional>

#include "devices/cardreader/photo_block.h"

namespace zq::cardreader {

std::optional<PhotoPixels> loadCardPhoto(const std::filesystem::path& file);

}  // namespace zq::cardreader
