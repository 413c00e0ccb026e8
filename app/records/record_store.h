// The verification records on disk: one 640-byte record per finished
// verification, appended to a file per day, the live picture of each
// verification beside it and a cache of card photos by ID number.
//
//   id_logs/                                 0700, created on demand
//   id_logs/YYYY-MM-DD/YYYY-MM-DD.dat        the day's records, 0600
//   id_logs/YYYY-MM-DD/YYYYMMDDhhmmssmmmm.jpg  live picture (written by the face library)
//   id_logs/ID_Photos/{ID number}.jpg        latest card photo of that ID number, 0600
//   id_logs/ID_Result/                       result reports
//
// There is no index: folder and file names carry the dates. Plain C++; the
// record texts are GBK bytes as the older tools that read these files expect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/verify/id_card.h"

namespace zq::records {

inline constexpr std::size_t kRecordSize = 640;

/// Local date and time of a verification, field for field as stored: eight
/// unsigned 16-bit values. dayOfWeek counts from Sunday = 0.
struct RecordTime {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;

  /// The current local time.
  static RecordTime now();
  /// A real local time: a calendar date (years 1900 to 9999), hours, minutes,
  /// seconds and milliseconds in range, a day of the week 0..6. A zeroed,
  /// torn or foreign record fails this.
  bool valid() const;
  friend bool operator==(const RecordTime&, const RecordTime&) = default;
};

/// A calendar day (local time), the unit of the day files.
struct RecordDate {
  int year = 0, month = 0, day = 0;

  static RecordDate of(const RecordTime& t) { return {t.year, t.month, t.day}; }
  /// The next calendar day (month and year ends, leap years).
  RecordDate next() const;
  bool valid() const;
  friend auto operator<=>(const RecordDate&, const RecordDate&) = default;
};

/// One finished verification. The text slots hold zero-terminated GBK texts;
/// a text that does not fit is cut at a character boundary so that it fits
/// with its terminator, and everything after the terminator is zero.
struct VerificationRecord {
  enum class Text { Name, Sex, Nation, BirthDate, Address, IdNumber, ValidityStart, ValidityEnd, Authority };

  char name[32]{};
  char sex[32]{};
  char nation[32]{};
  char birthDate[32]{};
  char address[256]{};
  char idNumber[32]{};
  char validityStart[32]{};
  char validityEnd[32]{};
  char authority[32]{};
  float similarity = 0;        // percent
  float colourLiveness = 0;    // score x 100; -100 when the check was off
  float infraredLiveness = 0;  // score x 100; -100 when the check was off
  RecordTime time;
  std::int16_t result = 0;     // 1 passed, 0 failed

  /// Stores a GBK text in its slot (cut to fit, zero tail).
  void setText(Text field, std::string_view gbk);
  /// The GBK text of a slot, up to its terminator.
  std::string_view text(Text field) const;

  /// The verdict part, as the cycle stores it: scores are the identification
  /// report's values (0..1, -1 for a check that is off, or a negative code)
  /// times 100; a passed similarity is clamped to 0..99.99.
  void setVerdict(float similarity01, float colour01, float infrared01, bool passed);

  /// The exact 640 bytes on disk: little-endian, zero reserved areas.
  std::array<std::uint8_t, kRecordSize> encode() const;
  /// Reads 640 bytes; bytes after each terminator are dropped (readers ignore
  /// them), a slot without a terminator is read to its end.
  static VerificationRecord decode(const std::uint8_t* bytes);
  /// The same into an existing record (every field is overwritten).
  static void decodeInto(const std::uint8_t* bytes, VerificationRecord& r);
};

/// Fills the card part of a record from the card read (each text cut to its slot).
void fillFromCard(VerificationRecord& r, const app::IdCardInfo& card);

/// The card texts a record keeps (the inverse of fillFromCard for texts that fit).
app::IdCardInfo cardOf(const VerificationRecord& r);

/// Cuts a GBK text to at most `maxBytes` bytes without splitting a two-byte
/// character.
std::string_view cutGbk(std::string_view gbk, std::size_t maxBytes);

/// True for an ID number that may name a file: 1 to 18 characters, digits
/// with a final digit, X or x.
bool isWellFormedIdNumber(std::string_view id);

/// Writes `bytes` to `path` with mode 0600, replacing an earlier file only
/// once the new content is complete on disk (temporary file, rename). Never
/// writes through a symbolic link at the name. False on any failure; `path` is
/// then as it was.
bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes);

/// Reads a picture or other small file without blocking on a FIFO planted at
/// its name and without reading more than `limit` bytes; false otherwise.
bool readSmallFile(const std::filesystem::path& path, std::vector<std::byte>& bytes,
                   std::size_t limit = 16u << 20);

/// How a day was read.
struct DayScan {
  std::size_t skipped = 0;  // records whose time is not a valid time
  bool truncated = false;   // the file holds more than kMaxDayRecords records
  bool failed = false;      // the file could not be opened or read
};

/// At most this many records of one day are read: far beyond any counter's
/// day, and it keeps a huge or sparse file from stalling the program.
inline constexpr std::size_t kMaxDayRecords = 200000;

class RecordStore {
 public:
  /// `appFolder` is the program folder; everything lives below appFolder/id_logs.
  explicit RecordStore(std::filesystem::path appFolder);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path dayFolder(const RecordDate& d) const;
  std::filesystem::path dayFile(const RecordDate& d) const;
  std::filesystem::path livePicturePath(const RecordTime& t) const;
  /// The cached card photo of a well-formed ID number; empty for any other text.
  std::filesystem::path cardPhotoPath(std::string_view idNumber) const;
  std::filesystem::path resultFolder() const { return root_ / "ID_Result"; }

  /// Saves the card photo `bmp` (the reader's decoded "zp.bmp") as JPEG under
  /// the ID number, replacing an earlier one. False without doing anything for
  /// an empty or malformed ID number; false, leaving the cache as it was, when
  /// the photo cannot be loaded or saved.
  bool cacheCardPhoto(std::string_view idNumber, const std::filesystem::path& bmp = "zp.bmp") const;

  /// Creates id_logs and the day folder of `t` (0700, no link followed) and
  /// returns where the face library is to save the live picture; empty when
  /// the folders cannot be made.
  std::filesystem::path prepareLivePicture(const RecordTime& t) const;

  /// Appends the record to the day file of its time: one 640-byte write at the
  /// last whole-record boundary (torn bytes of an interrupted earlier write are
  /// overwritten), flushed to the disk before it returns. False when the file
  /// cannot be opened or written (read-only, full, a link or FIFO at its name).
  bool append(const VerificationRecord& r) const;

  /// Writes `name` into the folder `relative` below id_logs (made 0700 when
  /// missing) as a whole, mode 0600, by rename; no link followed at any level.
  bool writeFileBelow(std::string_view relative, const std::string& name, std::string_view bytes) const;

  /// Visits the day's records in file order (or backwards), reading the file
  /// in bounded pieces; records whose time is not valid are skipped and
  /// counted. A missing file is an empty day.
  DayScan scanDay(const RecordDate& d, bool backwards,
                  const std::function<void(const VerificationRecord&)>& visit) const;
  /// The day's valid records in file order; appends to `out`, returns false on
  /// a read error. `scan` (optional) receives the counts.
  bool readDay(const RecordDate& d, std::vector<VerificationRecord>& out, DayScan* scan = nullptr) const;
  std::vector<VerificationRecord> readDay(const RecordDate& d) const;
  /// The number of whole records in the day file (0 when missing), at most kMaxDayRecords.
  std::size_t dayRecordCount(const RecordDate& d) const;

  /// The record of `t` with this ID number in its day file, read in full
  /// (the browser keeps only what it lists); false when it is gone.
  bool findRecord(const RecordTime& t, std::string_view idNumber, VerificationRecord& out) const;

  /// Empties the day folder (everything in it is removed; links are removed,
  /// never followed) and leaves it in place, empty; a day without a folder
  /// stays without one. Also removes the day's result reports and the cached
  /// card photos of the day's holders that no other remaining day needs.
  /// Failures of single removals are silent. Returns the number of records
  /// the day file held.
  std::size_t deleteDay(const RecordDate& d) const;

 private:
  std::filesystem::path appFolder_;
  std::filesystem::path root_;
};

}  // namespace zq::records
