/* pdf: a two-page PDF from the document camera.
 *
 *   pdf [FILE [PAGE_FOLDER]]     default scan.pdf; page pictures in PAGE_FOLDER
 *
 * Each page is captured as a JPEG file (PAGE_FOLDER/pdf0.jpg, pdf1.jpg ...),
 * collected in the SDK's page list, and EndPDF writes them as one document.
 * PAGE_FOLDER must exist; without it the SDK uses a private folder of its own.
 *
 * Build: cc pdf.c $(pkg-config --cflags --libs zqscan) -o pdf */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "zqscan.h"

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "scan.pdf";
  ShowErrorBox(getenv("ZQSCAN_VERBOSE") != NULL); /* the SDK's reasons on stderr */
  if (argc > 2) SetTempDir(argv[2]);
  if (!InitDll(ZQ_DEVICE_DOCUMENT) || !BeginVideo(ZQ_DEVICE_DOCUMENT, 0, 0)) {
    fprintf(stderr, "pdf: no document camera\n");
    UnInitDll(0);
    return 1;
  }
  setAutoCrop(ZQ_DEVICE_DOCUMENT, 1);
  BeginPDF();
  int pages = 0;
  for (int tries = 0; pages < 2 && tries < 50; ++tries) {
    char page[ZQ_PDF_PAGE_NAME_BYTES];
    if (GetPicturePDF(ZQ_DEVICE_DOCUMENT, page, 85, ZQ_ROTATE_NONE, 150, ZQ_ENHANCE_OFF,
                      ZQ_ENHANCE_OFF_CONTRAST, ZQ_ENHANCE_OFF) == 1) {
      printf("page %d: %s\n", ++pages, page);
    } else {
      /* No frame yet (the page number is used up all the same): try again. */
      usleep(100 * 1000);
    }
  }
  if (pages < 2) fprintf(stderr, "pdf: no page taken (no frame, or no page folder)\n");
  int written = pages == 2 && EndPDF(file) == 1;
  if (written) printf("wrote %s (%d pages)\n", file, pages);
  else fprintf(stderr, "pdf: no PDF written\n");
  UnInitDll(0);
  return written ? 0 : 1;
}
