// What the record browser shows, without the widgets: the query over a range
// of days with its result filter and its search by name and by part of an ID
// number, and the texts of a record's details. Texts returned here are UTF-8
// for display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/records/record_store.h"

namespace zq::records {

/// The result filter's items, in list order.
enum class ResultFilter { All = 0, Passed = 1, Failed = 2 };

/// The entered ID number's check: up to 19 characters (not only 18, so that a
/// mistyped extra digit finds nothing rather than being refused), digits with
/// a final digit, X or x. There is no check-digit calculation.
enum class IdCheck { Ok, TooLong, BadCharacter, BadLast };
IdCheck checkSearchId(std::string_view utf8Id);
/// The message for a failed check ("" for Ok).
std::string idCheckMessage(IdCheck c);

inline constexpr const char* kStartAfterEndMessage = "开始时间不能大于结束时间！";
/// Said when a query ran and found nothing.
inline constexpr const char* kNoMatchMessage = "没有符合条件的记录";
// Records whose time is not a valid time (zeroed, torn or foreign bytes) are
// not listed; the count is told instead.
inline constexpr const char* kDamagedRecordsFormat = "有 %zu 条记录已损坏，未显示";
inline constexpr const char* kDayTooLargeMessage = "记录文件过大，只显示了每天的前 200000 条记录";

// The browser's other texts: deleting a day, exporting, the report viewer.
inline constexpr const char* kDeleteQuestionFormat = "确认删除验证记录[%04d-%02d-%02d]?";
inline constexpr const char* kDeleteCaption = "确认删除";
inline constexpr const char* kDeleteCountFormat = "该日共有 %zu 条验证记录，删除后无法恢复。";
inline constexpr const char* kExportCaption = "导出记录";
inline constexpr const char* kExportQuestion =
    "导出的文件含有姓名、身份证号等个人信息，请妥善保管，用完及时删除。\n是否导出列表中的 %zu 条记录？";
inline constexpr const char* kExportNothingMessage = "列表中没有可导出的记录";
inline constexpr const char* kExportDoneFormat = "已导出 %zu 条记录：%s";
inline constexpr const char* kExportFailedFormat = "导出失败：%s";
inline constexpr const char* kSelectRecordMessage = "请先在列表中选择一条记录";
inline constexpr const char* kFailedHasNoReport = "验证失败的记录没有结果报告";
inline constexpr const char* kReportFormMissing = "无法读取报告模板，不能生成结果报告";
inline constexpr const char* kRecordGoneMessage = "该记录已不存在";
inline constexpr const char* kReportCaption = "结果报告";
inline constexpr const char* kReportSaveFailedFormat = "报告保存失败：%s";
inline constexpr const char* kReportPrintFailed = "打印失败：无法在所选打印机上开始打印";

/// The warning about records that were skipped or not read ("" when none).
std::string damagedRecordsMessage(std::size_t skipped, bool truncated);

struct QueryRequest {
  RecordDate start;
  RecordDate end;
  ResultFilter filter = ResultFilter::All;
  std::string id;    // UTF-8 as entered: the whole ID number or a part of it; empty for none
  std::string name;  // UTF-8 as entered: the whole name or a part of it; empty for none
  bool newestFirst = true;
  /// The search button reports a refused request; the quiet query (filter,
  /// dates, order changed) just shows nothing.
  bool search = false;
};

/// What the browser keeps of a listed record: every field it shows. Nation,
/// address and issuing authority are never shown, and leaving them out keeps
/// a year of listed records to a third of the memory (and of the time spent
/// filling it).
struct ListedRecord {
  char name[32]{};
  char sex[32]{};
  char birthDate[32]{};
  char idNumber[32]{};
  char validityStart[32]{};
  char validityEnd[32]{};
  float similarity = 0, colourLiveness = 0, infraredLiveness = 0;
  RecordTime time;
  std::int16_t result = 0;

  static ListedRecord of(const VerificationRecord& r);
  /// The GBK text of a kept slot up to its terminator; empty for the others.
  std::string_view text(VerificationRecord::Text field) const;
};

struct QueryResult {
  std::vector<ListedRecord> records;  // in list order, top first
  std::string message;                // a message to show (UTF-8), or empty
  /// The request was refused (start after end, a malformed ID number): no
  /// day was read.
  bool refused = false;
};

/// The search texts of a request, prepared once for matching: the name in
/// the records' GBK, the ID part in upper case. Surrounding blanks are
/// dropped; a name character GBK cannot hold matches nothing.
struct SearchTerms {
  std::string gbkName;
  std::string idPart;

  static SearchTerms of(std::string_view utf8Name, std::string_view utf8Id);
  bool empty() const { return gbkName.empty() && idPart.empty(); }
};

/// True when the GBK text `hay` holds `needle` starting at one of its
/// character boundaries (so a match never straddles two characters); ASCII
/// letters match in either case.
bool containsGbk(std::string_view hay, std::string_view needle);

/// Walks the days from start to end, inclusive, and takes the records that
/// match. A missing or unreadable day file is an empty day; damaged records
/// are skipped and counted in `message`. A search that finds nothing says so
/// in `message`.
QueryResult runQuery(const RecordStore& store, const QueryRequest& req);

/// True when a record is taken by the search (its name holds the name part,
/// its ID number the ID part, letter case ignored) and by the filter.
bool matches(const VerificationRecord& r, const SearchTerms& terms, ResultFilter filter);

/// "YYYY-MM-DD hh:mm:ss" of a record time.
std::string formatRecordTime(const RecordTime& t);
/// "验证成功" for result 1, "验证失败" otherwise.
std::string resultText(const ListedRecord& r);
/// A stored score (x 100) as shown: the five failure codes as their texts,
/// -100 of a liveness score as "未开启", anything else "%0.2f".
std::string scoreText(float stored, bool liveness);

/// The nine detail texts of a record, UTF-8.
struct RecordDetails {
  std::string name, sex, birthDate, idNumber, validity, time, similarity, colourLiveness, infraredLiveness;
};
RecordDetails detailsOf(const ListedRecord& r);

}  // namespace zq::records
