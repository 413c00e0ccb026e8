/*
 * Implements the card slot as a folder. It reads the folder from the environment, picks the card
 * file lowest in path order, derives a placement identity from the file's stat data, and records
 * the placement that was read in a marker file. placeCard clears old cards and the marker through
 * removeCards, writes the new card to a temporary file and renames it to the fixed placed name.
 * writeWhole is the one write path: it refuses a symlink at the final name, a FIFO or any
 * non-regular file.
 */
#include "devices/cardreader/slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/fs/safe_file.h"
#include <vector>

namespace zq::cardreader {
namespace fs = std::filesystem;
namespace {

// The extension is compared exactly, so ".CARD" does not count; a status error counts as not a
// card.
bool isCardFile(const fs::directory_entry& e) {
  std::error_code ec;
  return e.path().extension() == ".card" && e.is_regular_file(ec);
}

bool writeWhole(const fs::path& path, const std::string& data, int flags) {
  // O_NONBLOCK: a FIFO at the name fails at once instead of waiting for a reader.
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  // Checking the open descriptor rules out a device or other non-regular file that open accepted.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A write error stops the loop, and the partial write makes the result false.
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == data.size();
  // A failing close also reports failure.
  return ::close(fd) == 0 && ok;
}

}  // namespace

fs::path slotFolder() {
  const char* env = std::getenv(kSlotEnv);
  return env && *env ? fs::path(env) : fs::path();
}

fs::path cardInSlot(const fs::path& slot) {
  std::error_code ec;
  std::vector<fs::path> cards;
  for (const auto& e : fs::directory_iterator(slot, ec))
    if (isCardFile(e)) cards.push_back(e.path());
  if (cards.empty()) return {};
  // With several card files, for example b.card and a.card, the lowest path (a.card) is the card.
  return *std::min_element(cards.begin(), cards.end());
}

std::string placementId(const fs::path& card) {
  struct stat st {};
  if (::stat(card.c_str(), &st) != 0) return {};
  char id[160];
  // The id combines name, device, inode, modification and change times to the nanosecond, and
  // size. A file renamed in anew, or rewritten, therefore yields a different id.
  std::snprintf(id, sizeof id, "%s:%lu:%lu:%lld.%09ld:%lld.%09ld:%lld", card.filename().c_str(),
                static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino),
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec,
                static_cast<long long>(st.st_size));
  return id;
}

bool placementTaken(const fs::path& slot, const std::string& id) {
  std::vector<std::byte> bytes;
  std::error_code ec;
  // The read is capped at 4096 bytes. An empty id, or a marker that is missing or unreadable,
  // counts as not taken.
  if (id.empty() || !zq::fs::readRegularFile((slot / kTakenMarker).string(), 4096, bytes, ec)) return false;
  std::string taken(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Only the first line is compared, since markTaken writes the id followed by a newline.
  taken = taken.substr(0, taken.find('\n'));
  return taken == id;
}

bool markTaken(const fs::path& slot, const std::string& id) {
  // O_TRUNC keeps only the most recent placement in the marker.
  return writeWhole(slot / kTakenMarker, id + "\n", O_CREAT | O_TRUNC);
}

bool placeCard(const fs::path& slot, const CardFile& card, const fs::path& cardPath,
               std::string* error) {
  std::error_code ec;
  fs::create_directories(slot, ec);
  if (!fs::is_directory(slot, ec)) {
    if (error) *error = slot.string() + ": the card slot folder cannot be created";
    return false;
  }
  CardFile placed = card;
  fs::path photo = resolvePhoto(card, cardPath);
  // An empty resolved photo leaves the field as the card had it; otherwise it is stored absolute
  // and normalised.
  if (!photo.empty()) placed.photo = fs::absolute(photo, ec).lexically_normal().string();
  // This also deletes the taken marker, so the new placement starts unread.
  if (!removeCards(slot, error)) return false;
  // Written beside and renamed in, so the reader never sees half a card and
  // every placement is a new file.
  fs::path temp = slot / (std::string(".placing-") + std::to_string(::getpid()));
  // A leftover temporary file with this process id is removed first, since O_EXCL would otherwise
  // refuse it.
  fs::remove(temp, ec);
  if (!writeWhole(temp, formatCardFile(placed), O_CREAT | O_EXCL)) {
    if (error) *error = temp.string() + ": cannot be written";
    return false;
  }
  // The rename replaces any existing placed.card in one step.
  fs::rename(temp, slot / kPlacedName, ec);
  if (ec) {
    fs::remove(temp, ec);
    if (error) *error = (slot / kPlacedName).string() + ": cannot be written";
    return false;
  }
  return true;
}

bool removeCards(const fs::path& slot, std::string* error) {
  std::error_code ec;
  // A slot folder that does not exist already counts as empty.
  if (!fs::is_directory(slot, ec)) return true;
  for (const auto& e : fs::directory_iterator(slot, ec))
    if (isCardFile(e)) fs::remove(e.path(), ec);
  fs::remove(slot / kTakenMarker, ec);
  // Success is judged by scanning the slot again, not by the individual remove errors.
  if (!cardInSlot(slot).empty()) {
    if (error) *error = slot.string() + ": a card file cannot be removed";
    return false;
  }
  return true;
}

}  // namespace zq::cardreader
