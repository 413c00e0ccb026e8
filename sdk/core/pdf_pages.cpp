#include "sdk/core/pdf_pages.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "platform/fs/safe_file.h"
#include "sdk/core/error_report.h"
#include "sdk/core/pdf_writer.h"
#include "sdk/core/sdk_state.h"

namespace zq::sdk {

namespace {

// A page file larger than this is not a page the camera took.
constexpr std::size_t kMaxPageBytes = 256u << 20;

// $XDG_RUNTIME_DIR only when it is what it should be: an absolute folder of
// ours that nobody else can enter.
std::string runtimeDir() {
  const char* dir = ::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return {};
  struct stat st{};
  if (::lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return dir;
}

}  // namespace

std::string pdfPageFolder(SdkState& state) {
  if (!state.tempDir.empty()) return state.tempDir;
  if (!state.privatePageDir.empty()) return state.privatePageDir;
  std::string base = runtimeDir();
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
  }
  // mkdtemp makes a fresh folder 0700 that did not exist before, so nobody
  // can have planted links in it.
  std::string pattern = base + "/zqscan-pages-XXXXXX";
  if (::mkdtemp(pattern.data())) state.privatePageDir = pattern;
  return state.privatePageDir;
}

std::string pdfPageName(const std::string& folder, int number) {
  return folder + "/pdf" + std::to_string(number) + ".jpg";
}

void dropPdfPages(std::vector<std::string>& pages, unsigned n) {
  if (n == 0) {
    pages.clear();
  } else if (n <= pages.size()) {
    pages.erase(pages.end() - std::ptrdiff_t(n));
  }
}

PdfResult writePdfDocument(const std::string& target, const std::vector<std::string>& pages) {
  PdfResult result;
  PdfWriter writer;
  if (!writer.ready()) return result;
  for (const std::string& page : pages) {
    std::error_code ec;
    std::vector<std::byte> bytes;
    fs::UniqueFd fd = fs::openRegularForRead(page, true, ec);
    const bool read = fd && fs::readAll(fd.get(), kMaxPageBytes, bytes, ec);
    if (!read || !writer.addJpegPage(std::move(bytes))) {
      if (!writer.ready()) return result;
      result.skipped.push_back(page);
      reportError("PDF page skipped (not a readable JPEG): " + page);
    }
  }
  // A document without pages is one that readers refuse to open.
  if (writer.pageCount() == 0) return result;
  std::error_code ec;
  result.written = writer.saveAs(target, ec);
  result.pages = result.written ? writer.pageCount() : 0;
  return result;
}

}  // namespace zq::sdk
