// Paints and saves the result report (layout in result_report.h) with Qt.
#pragma once

#include <QFont>
#include <QImage>
#include <filesystem>

#include "app/records/record_query.h"
#include "app/records/result_report.h"

namespace zq::records {

/// The report's fonts: the installed CJK sans face at the layout's pixel sizes.
QFont reportFont(ReportFont which);

/// Paints the texts and pictures onto a copy of `form` (the template).
QImage paintReport(const QImage& form, const std::vector<ReportText>& texts,
                   const std::vector<ReportPlacement>& pictures, const QImage& cardPhoto, const QImage& livePhoto);

/// Renders the report of a passed verification from appFolder/res/IDCARD_Result.jpg
/// and saves it (mode 0600) at reportPath(), replacing an earlier one.
/// Returns the path written, or an empty path when nothing was written (no
/// template, or the file could not be saved). The records are below
/// `dataFolder`/id_logs (the program folder when it is empty).
std::filesystem::path renderResultReport(const std::filesystem::path& appFolder, const app::IdCardInfo& card,
                                         const QImage& cardPhoto, const QImage& livePhoto, const RecordTime& t,
                                         const std::filesystem::path& dataFolder = {});

/// The report picture of a listed record, for the browser.
struct RecordReport {
  QImage picture;                   // null when there is none (see problem)
  bool saved = false;               // the report saved at the verification
  std::filesystem::path fileName;   // the report's own file name, to offer when saving
  std::string problem;              // UTF-8 message when there is no picture
};

/// The saved report of a passed record when there is one, else the report
/// drawn now from the record (read in full from its day file), the cached
/// card photo and the live picture onto the form of `programFolder`, exactly
/// as the verification would have drawn it. Failed records have no report.
RecordReport reportOfRecord(const RecordStore& store, const std::filesystem::path& programFolder,
                            const ListedRecord& r);

}  // namespace zq::records
