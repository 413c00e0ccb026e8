/* still: a still of the document camera, to a file and into memory.
 *
 *   still [FILE]     default page.jpg; the ending chooses the format
 *
 * Starts the document camera's preview without a window (frames flow, nothing
 * is shown), switches automatic document cropping on, saves the page as a
 * grey 200 dpi JPEG and then encodes the same frame as a JPEG into a buffer
 * of the size the SDK needs.
 *
 * Build: cc still.c $(pkg-config --cflags --libs zqscan) -o still */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "zqscan.h"

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "page.jpg";
  ShowErrorBox(getenv("ZQSCAN_VERBOSE") != NULL); /* the SDK's reasons on stderr */
  if (!InitDll(ZQ_DEVICE_DOCUMENT) || !BeginVideo(ZQ_DEVICE_DOCUMENT, 0, 0)) {
    fprintf(stderr, "still: no document camera\n");
    UnInitDll(0);
    return 1;
  }
  setAutoCrop(ZQ_DEVICE_DOCUMENT, 1); /* cut to the page the analysis engine finds */

  /* The first frames take a moment to arrive: GetPicture answers 0 until then. */
  int saved = 0;
  for (int tries = 0; !saved && tries < 50; ++tries) {
    saved = GetPicture(ZQ_DEVICE_DOCUMENT, file, ZQ_COLOUR_GREY, 85, ZQ_ROTATE_NONE, 200,
                       ZQ_ENHANCE_OFF, ZQ_ENHANCE_OFF_CONTRAST, ZQ_ENHANCE_OFF);
    if (!saved) usleep(100 * 1000);
  }
  if (!saved) {
    fprintf(stderr, "still: no still taken\n");
    UnInitDll(0);
    return 1;
  }
  printf("wrote %s\n", file);

  /* In memory: the buffer must hold the frame as a BMP first. */
  int width = GetVParam(ZQ_DEVICE_DOCUMENT, ZQ_VPARAM_WIDTH);
  int height = GetVParam(ZQ_DEVICE_DOCUMENT, ZQ_VPARAM_HEIGHT);
  int capacity = ZQ_PICTURE_MEM_BYTES(width, height), size = capacity;
  unsigned char *buffer = malloc((size_t)capacity);
  int encoded = buffer && GetPictureMem(ZQ_DEVICE_DOCUMENT, buffer, &size, 85, ZQ_COLOUR_COLOUR, 200,
                                        ZQ_ROTATE_NONE, 0, 0, ZQ_ENHANCE_OFF, ZQ_ENHANCE_OFF_CONTRAST,
                                        ZQ_ENHANCE_OFF);
  if (encoded)
    printf("frame %d x %d: %s of %d bytes in a buffer of %d\n", width, height,
           size > 2 && buffer[0] == 0xFF && buffer[1] == 0xD8 ? "JPEG" : "bitmap", size, capacity);
  free(buffer);
  UnInitDll(0);
  return encoded ? 0 : 1;
}
