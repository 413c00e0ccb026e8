// The result report of a passed verification: the printed form
// res/IDCARD_Result.jpg filled with the card texts, both photos and the
// time. This half is the layout (what goes where, in template pixels) and the
// output name; result_report_ui.* paints it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/record_store.h"
#include "app/verify/id_card.h"

namespace zq::records {

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// Large: 30 px character height; small: 13 px character height; number:
/// 20 px cell height and 12 px average character width. All in the CJK sans face.
enum class ReportFont { Large, Small, Number };

struct ReportText {
  ReportFont font;
  std::string utf8;
  PixelRect rect;     // aligned top left, clipped to the rectangle
  bool wrap = false;  // wrapped at word boundaries (the address)
};

enum class ReportPicture { CardPhoto, LivePhoto };

struct ReportPlacement {
  ReportPicture picture;
  PixelRect source;  // empty: the whole picture
  PixelRect target;  // stretched without smoothing
};

/// Texts in drawing order.
std::vector<ReportText> reportTexts(const app::IdCardInfo& card, const RecordTime& t);
/// Pictures in drawing order.
std::vector<ReportPlacement> reportPictures();

/// "." inserted at index 4, then at index 7 (each at the end when the text is
/// shorter): YYYYMMDD becomes YYYY.MM.DD.
std::string dottedDate(std::string_view text);

/// A card text made harmless as part of a file name: UTF-8, and every
/// character that could change the path (slash, NUL, control characters, a
/// leading dot) replaced by '_'.
std::string safeFileNamePart(std::string_view utf8);

/// "{name}{ID number}_YYYYMMDDhhmmss.jpg" below id_logs/ID_Result; the card
/// texts are GBK and made safe, so the report always lands in that folder.
std::filesystem::path reportPath(const RecordStore& store, std::string_view gbkName, std::string_view gbkIdNumber,
                                 const RecordTime& t);

}  // namespace zq::records
