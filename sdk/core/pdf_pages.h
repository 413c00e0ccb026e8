// The SDK-wide collection of PDF pages: where page files go, dropping pages
// and writing the collected pages into one document.
#pragma once

#include <string>
#include <vector>

namespace zq::sdk {

class SdkState;

/// Folder of the page files: the temporary folder when one was set, else a
/// private folder (0700, made once per process under $XDG_RUNTIME_DIR, else
/// under the system temporary folder). Empty when that cannot be made.
std::string pdfPageFolder(SdkState& state);

/// folder + "/pdf" + number + ".jpg".
std::string pdfPageName(const std::string& folder, int number);

/// n = 0 empties the list; 1..size removes the n-th entry from the end;
/// anything larger changes nothing.
void dropPdfPages(std::vector<std::string>& pages, unsigned n);

struct PdfResult {
  bool written = false;
  int pages = 0;
  /// Page files that could not be read or embedded (left out of the document).
  std::vector<std::string> skipped;
};

/// One page per readable JPEG page file, in list order, written whole to
/// `target` (temporary file beside it, then renamed). Nothing is written
/// when no page is left.
PdfResult writePdfDocument(const std::string& target, const std::vector<std::string>& pages);

}  // namespace zq::sdk
