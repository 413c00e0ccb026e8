// The program's side of a card read: the reader's 256-byte UCS-2 text block
// decoded into the card's nine texts, and the compressed photo handed on as
// "zp.wlt". Plain C++; every text is GBK, the program's narrow code page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zq::app {

inline constexpr size_t kCardTextBlockSize = 256;
inline constexpr size_t kCardPhotoBlockSize = 1024;
inline constexpr size_t kCardFingerprintBlockSize = 1024;
/// The compressed card photo, written in the current directory.
inline constexpr char kCardPhotoFile[] = "zp.wlt";

/// The decoded card (GBK texts).
struct IdCardInfo {
  std::string name;        // trailing white space removed
  std::string sex;         // "男", "女" or the code as read
  std::string nation;      // from NationTable; empty for an unknown code
  std::string birthDate;   // YYYYMMDD as read
  std::string address;     // as read, blanks kept
  std::string idNumber;    // as read
  std::string validStart;  // as read
  std::string validEnd;    // as read, blanks kept ("长期" for a long-term card)
  std::string authority;   // as read
};

/// The 56 nation names (GBK, without the suffix 族) by the card's nation code,
/// in the order of the national standard of nationality codes.
class NationTable {
 public:
  static constexpr int kSize = 56;
  NationTable();
  /// The name of code 1..56; an empty text for any other code.
  const std::string& name(int code) const;

 private:
  std::array<std::string, kSize> names_;
  std::string none_;
};

/// Decodes a card text block of kCardTextBlockSize bytes. Any bytes are
/// accepted. Each field ends at its first zero code unit; a character GBK
/// cannot hold becomes '?'. The nation is looked up only for two decimal
/// digits 01..56; anything else gives an empty nation.
IdCardInfo decodeCardText(const uint8_t* block, const NationTable& nations);

/// Validity start, "-", validity end, nothing trimmed or added.
std::string validityText(const IdCardInfo& card);

/// The five texts the card read hands to the screen.
struct CardTexts {
  std::string name, sex, birthDate, idNumber, validity;
};

/// The SDK's card read (ZQRCGetMsg): text, its length, photo, its length,
/// fingerprint, its length.
using CardMessageReader = std::function<int(unsigned char*, unsigned int*, unsigned char*,
                                            unsigned int*, unsigned char*, unsigned int*)>;

/// readIdCard's result when the card was read but its photo file could not be
/// written (a read-only working folder, a full disk).
inline constexpr int kCardPhotoNotWritten = -1000;

/// One card read: clears the blocks, calls `readCard`; on 1 decodes the text
/// block into `current` and `texts` and writes the whole photo block to
/// `photoFile`, mode 0600, replacing the file by rename (a link or FIFO at the
/// name is replaced, never written through). Returns the reader's result;
/// kCardPhotoNotWritten when the photo file cannot be written (the decoded
/// card then stays in `current`). Any result other than 1 from the reader
/// leaves everything unchanged.
int readIdCard(const CardMessageReader& readCard, const NationTable& nations, IdCardInfo& current,
               CardTexts& texts, const std::string& photoFile = kCardPhotoFile);

}  // namespace zq::app
