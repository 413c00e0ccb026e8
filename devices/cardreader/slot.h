// The virtual reader's card slot: the folder named by SDTAPI_READER_DIR. A
// card lies on the reader while a card file (*.card) is in the folder; the
// first one in name order is the card. A real reader reads a card once per
// placement: after a read the card is not found again until it is taken off
// and put back. The slot remembers which placement was read in a small marker
// file, so this holds across processes too.
#pragma once

#include <filesystem>
#include <string>

#include "devices/cardreader/card_file.h"

namespace zq::cardreader {

inline constexpr char kSlotEnv[] = "SDTAPI_READER_DIR";
inline constexpr char kPlacedName[] = "placed.card";
inline constexpr char kTakenMarker[] = ".taken";

/// The slot folder from SDTAPI_READER_DIR; empty when it is not set.
std::filesystem::path slotFolder();

/// The card file lying in the slot; empty when there is none.
std::filesystem::path cardInSlot(const std::filesystem::path& slot);

/// Identity of one placement of a card file: a file put there anew (or
/// rewritten) gets a new one. Empty when the file is gone.
std::string placementId(const std::filesystem::path& card);

/// Whether the placement `id` has been read already.
bool placementTaken(const std::filesystem::path& slot, const std::string& id);
bool markTaken(const std::filesystem::path& slot, const std::string& id);

/// Puts a card on the reader: the card file (its photo made absolute) is
/// written into the slot as one new file, replacing any card lying there.
bool placeCard(const std::filesystem::path& slot, const CardFile& card,
               const std::filesystem::path& cardPath, std::string* error);

/// Takes every card off the reader. True when the slot is empty afterwards.
bool removeCards(const std::filesystem::path& slot, std::string* error);

}  // namespace zq::cardreader
