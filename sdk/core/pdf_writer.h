// A PDF document of JPEG pages: each page exactly the size of its picture
// at the resolution stored in the JPEG, the picture at the page origin, the
// JPEG embedded as it is (never decoded). Information entries Creator and
// Author "vorn", Title "pdf".
//
// The PDF library copies an image it loads byte by byte through its memory
// streams, twice (load and save), which makes a document of camera pages
// several times slower than writing the pages' bytes. So the library loads
// only each JPEG's headers (for the image dictionary) and the image's data
// stream is then served from the writer's own copy of the JPEG at save time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace zq::sdk {

class PdfWriter {
 public:
  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  /// False when the PDF library could not start a document.
  bool ready() const;
  /// Appends a page for the JPEG. False, and no page, when the bytes are
  /// not a JPEG the document can hold; the document stays usable.
  bool addJpegPage(std::vector<std::byte> jpeg);
  bool addJpegPage(std::span<const uint8_t> jpeg);
  int pageCount() const { return pages_; }

  /// Writes the document to a temporary file beside `path` and renames it
  /// over `path` once complete. False (an existing file intact) on failure.
  bool saveAs(const std::string& path, std::error_code& ec);

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;
  int pages_ = 0;
};

/// Page size in points of a picture `pixels` wide at `dpi` dots per inch.
double pagePoints(int pixels, double dpi);

}  // namespace zq::sdk
