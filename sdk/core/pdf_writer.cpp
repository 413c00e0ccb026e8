#include "sdk/core/pdf_writer.h"

#include <hpdf.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cstring>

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

// One embedded JPEG, read by the library through the callbacks below when
// the document is saved.
struct PageData {
  std::vector<std::byte> bytes;
  size_t pos = 0;
};

HPDF_STATUS readPage(HPDF_Stream stream, HPDF_BYTE* ptr, HPDF_UINT* size) {
  auto* page = static_cast<PageData*>(stream->attr);
  const size_t left = page->bytes.size() - page->pos;
  const size_t n = std::min<size_t>(*size, left);
  std::memcpy(ptr, page->bytes.data() + page->pos, n);
  page->pos += n;
  *size = HPDF_UINT(n);
  return page->pos == page->bytes.size() ? HPDF_STREAM_EOF : HPDF_OK;
}
HPDF_STATUS seekPage(HPDF_Stream stream, HPDF_INT pos, HPDF_WhenceMode mode) {
  auto* page = static_cast<PageData*>(stream->attr);
  long long base = mode == HPDF_SEEK_CUR ? (long long)page->pos
                   : mode == HPDF_SEEK_END ? (long long)page->bytes.size()
                                           : 0;
  const long long target = base + pos;
  if (target < 0 || target > (long long)page->bytes.size()) return HPDF_STREAM_EOF;
  page->pos = size_t(target);
  return HPDF_OK;
}
HPDF_INT32 tellPage(HPDF_Stream stream) {
  return HPDF_INT32(static_cast<PageData*>(stream->attr)->pos);
}
HPDF_UINT32 pageSize(HPDF_Stream stream) {
  return HPDF_UINT32(static_cast<PageData*>(stream->attr)->bytes.size());
}

}  // namespace

struct PdfWriter::Doc {
  HPDF_Doc pdf = nullptr;
  HPDF_STATUS lastError = HPDF_OK;
  std::vector<std::unique_ptr<PageData>> pages;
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
  const auto* p = reinterpret_cast<const std::byte*>(jpeg.data());
  return addJpegPage(std::vector<std::byte>(p, p + jpeg.size()));
}

bool PdfWriter::addJpegPage(std::vector<std::byte> jpeg) {
  if (!ready()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(jpeg.data());
  JpegInfo info;
  if (!readJpegInfo(std::span(bytes, jpeg.size()), info)) return false;
  HPDF_Doc pdf = doc_->pdf;
  // The headers up to the frame header, closed with an end marker: enough
  // for the library to build the image dictionary (size, colour space,
  // DCT filter).
  std::vector<uint8_t> head(bytes, bytes + info.headerEnd);
  head.insert(head.end(), {0xFF, 0xD9});
  HPDF_Image image = HPDF_LoadJpegImageFromMem(pdf, head.data(), HPDF_UINT(head.size()));
  if (!image) {
    HPDF_ResetError(pdf);
    return false;
  }
  auto data = std::make_unique<PageData>();
  data->bytes = std::move(jpeg);
  HPDF_Stream stream =
      HPDF_CallbackReader_New(pdf->mmgr, &readPage, &seekPage, &tellPage, &pageSize, data.get());
  if (!stream) {
    HPDF_ResetError(pdf);
    return false;  // the unused image dictionary is written, but no page uses it
  }
  HPDF_Stream_Free(image->stream);
  image->stream = stream;
  doc_->pages.push_back(std::move(data));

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
  for (auto& page : doc_->pages) page->pos = 0;
  return produceCallerFile(
      path, [pdf](const std::string& temp) { return HPDF_SaveToFile(pdf, temp.c_str()) == HPDF_OK; },
      ec);
}

}  // namespace zq::sdk
