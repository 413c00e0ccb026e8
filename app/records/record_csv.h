// The listed records as a CSV file for spreadsheet programs: UTF-8 with a
// byte order mark (so they take it for UTF-8), RFC 4180 quoting, CRLF line
// ends. Names are outside input: a cell that a spreadsheet would read as a
// formula is turned into text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/records/record_query.h"

namespace zq::records {

/// One cell as written: a leading = + - @ tab or CR gets a "'" in front
/// (unless the whole cell is a plain number), a long digit string (an ID
/// number) a leading tab so that it is not rounded to a floating number,
/// and a cell holding a comma, quote or line break is quoted with its
/// quotes doubled.
std::string csvCell(std::string_view utf8);

/// A header line and one line per record, in list order: name, sex, birth
/// date, ID number, validity, time, result and the three scores, as the
/// browser shows them.
std::string recordsCsv(const std::vector<ListedRecord>& records);

/// Writes recordsCsv() to `path` as a whole (mode 0600: the file holds
/// personal data), replacing an existing file. False with `ec` on failure;
/// an existing file is then as it was.
bool writeRecordsCsv(const std::filesystem::path& path, const std::vector<ListedRecord>& records,
                     std::error_code& ec);

}  // namespace zq::records
