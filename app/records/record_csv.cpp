/*
 * Turns the listed records into one CSV text and writes it to a file. recordsCsv starts with the
 * byte order mark and the fixed header row, then adds one row per record built from detailsOf and
 * resultText. Every cell passes through csvCell, which first guards formula-like or long numeric
 * text and only then applies quoting. writeRecordsCsv opens the target's folder and hands the
 * complete text to replaceFile in a single call.
 */
#include "app/records/record_csv.h"

#include "platform/fs/safe_file.h"

namespace zq::records {
namespace {

constexpr const char* kColumns[] = {"姓名", "性别", "出生", "身份号码", "有效期",
                                    "验证时间", "验证结果", "相似度", "原图活体分数", "红外活体分数"};
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -12, 3.5, 99.99: a spreadsheet reads these as numbers, never as a formula.
bool isPlainNumber(std::string_view s) {
  // One leading sign is allowed; "-" alone has no digits, fails at the end and is then guarded
  // like a formula.
  std::size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  std::size_t digits = 0, dots = 0;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i]))
      ++digits;
    else if (s[i] == '.' && dots++ == 0)
      continue;
    else
      return false;
  }
  return digits > 0;
}

// Spreadsheets keep 15 significant digits: an 18-digit ID number read as a
// number loses its last digits.
bool isLongDigitString(std::string_view s) {
  // Shorter digit runs stay numbers; from 12 digits on the cell gets the leading tab.
  if (s.size() < 12) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

void appendLine(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += csvCell(cells[i]);
  }
  out += kLineEnd;
}

}  // namespace

std::string csvCell(std::string_view utf8) {
  std::string cell;
  // "=1+1" gets the "'" prefix, while "-12" is a plain number and is written as it is.
  const bool formulaLead = !utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos;
  if (formulaLead && !isPlainNumber(utf8))
    cell = "'";
  else if (isLongDigitString(utf8))
    cell = "\t";
  cell += utf8;
  // Quoting comes after the prefix, so "=a,b" becomes "'=a,b" and is then quoted as a whole.
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string recordsCsv(const std::vector<ListedRecord>& records) {
  std::string out(kBom);
  // About 128 bytes per row plus room for the header; the string still grows if rows are longer.
  out.reserve(records.size() * 128 + 256);
  appendLine(out, std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
  for (const ListedRecord& r : records) {
    const RecordDetails d = detailsOf(r);
    appendLine(out, {d.name, d.sex, d.birthDate, d.idNumber, d.validity, d.time, resultText(r), d.similarity,
                     d.colourLiveness, d.infraredLiveness});
  }
  return out;
}

bool writeRecordsCsv(const std::filesystem::path& path, const std::vector<ListedRecord>& records,
                     std::error_code& ec) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  zq::fs::UniqueFd dir = zq::fs::openTrustedDir(folder.string(), false, 0, ec);
  if (!dir) return false;
  return zq::fs::replaceFile(dir.get(), path.filename().string(), recordsCsv(records), zq::fs::kPrivateFileMode, ec);
}

}  // namespace zq::records
