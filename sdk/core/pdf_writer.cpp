#include "sdk/core/pdf_writer.h"

#include <hpdf.h>

#include <algorithm>

#include "sdk/core/caller_files.h"
#include "sdk/core/jpeg_info.h"

namespace zq::sdk {

namespace {

// The PDF library reports failures through this handler and the failing
// call's result; the handler only notes the code (no jump out of the library).
void noteError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
  auto* last = static_cast<HPDF_STATUS*>(user);
  *last = error;
  (void)detail;
}

// Page edges the library accepts (points).
constexpr double kMinPagePoints = 3;
constexpr double kMaxPagePoints = 14400;

}  // namespace

struct PdfWriter::Doc {
  HPDF_Doc pdf = nullptr;
  HPDF_STATUS lastError = HPDF_OK;
};

double pagePoints(int pixels, double dpi) { return pixels * 72.0 / dpi; }

PdfWriter::PdfWriter() : doc_(std::make_unique<Doc>()) {
  doc_->pdf = HPDF_New(&noteError, &doc_->lastError);
  if (!doc_->pdf) return;
  if (HPDF_SetInfoAttr(doc_->pdf, HPDF_INFO_CREATOR, "vorn") != HPDF_OK ||
      HPDF_SetInfoAttr(doc_->pdf, HPDF_INFO_AUTHOR, "vorn") != HPDF_OK ||
      HPDF_SetInfoAttr(doc_->pdf, HPDF_INFO_TITLE, "pdf") != HPDF_OK) {
    HPDF_Free(doc_->pdf);
    doc_->pdf = nullptr;
  }
}

PdfWriter::~PdfWriter() {
  if (doc_->pdf) HPDF_Free(doc_->pdf);
}

bool PdfWriter::ready() const { return doc_->pdf != nullptr; }

bool PdfWriter::addJpegPage(std::span<const uint8_t> jpeg) {
  if (!ready()) return false;
  JpegInfo info;
  if (!readJpegInfo(jpeg, info)) return false;
  HPDF_Doc pdf = doc_->pdf;
  HPDF_Image image = HPDF_LoadJpegImageFromMem(pdf, jpeg.data(), HPDF_UINT(jpeg.size()));
  if (!image) {
    HPDF_ResetError(pdf);
    return false;
  }
  // The picture keeps its natural size; the page takes that size, within
  // the range a PDF page can have.
  const double w = pagePoints(info.width, info.xDpi);
  const double h = pagePoints(info.height, info.yDpi);
  HPDF_Page page = HPDF_AddPage(pdf);
  if (!page ||
      HPDF_Page_SetWidth(page, HPDF_REAL(std::clamp(w, kMinPagePoints, kMaxPagePoints))) != HPDF_OK ||
      HPDF_Page_SetHeight(page, HPDF_REAL(std::clamp(h, kMinPagePoints, kMaxPagePoints))) != HPDF_OK ||
      HPDF_Page_DrawImage(page, image, 0, 0, HPDF_REAL(w), HPDF_REAL(h)) != HPDF_OK) {
    // A page already added cannot be taken back: the document is unusable.
    HPDF_Free(pdf);
    doc_->pdf = nullptr;
    return false;
  }
  ++pages_;
  return true;
}

bool PdfWriter::saveAs(const std::string& path, std::error_code& ec) {
  if (!ready()) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
  HPDF_Doc pdf = doc_->pdf;
  return produceCallerFile(
      path, [pdf](const std::string& temp) { return HPDF_SaveToFile(pdf, temp.c_str()) == HPDF_OK; },
      ec);
}

}  // namespace zq::sdk
