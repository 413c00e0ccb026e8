/* record: a short video of the document camera into an AVI file.
 *
 *   record [FILE [SECONDS]]     default clip.avi, 2 seconds
 *
 * Records H.264 at 640 x 480 (with the slot's first microphone, if any).
 * While it records, every call marked [guarded] in zqscan.h refuses with 0:
 * stop the recording before taking stills or changing settings.
 *
 * Build: cc record.c $(pkg-config --cflags --libs zqscan) -o record */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "zqscan.h"

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "clip.avi";
  int seconds = argc > 2 ? atoi(argv[2]) : 2;
  ShowErrorBox(getenv("ZQSCAN_VERBOSE") != NULL); /* the SDK's reasons on stderr */
  if (!InitDll(ZQ_DEVICE_DOCUMENT)) {
    fprintf(stderr, "record: no document camera\n");
    return 1;
  }
  /* Window 0: nothing shown while recording; pass your window to see it. */
  int begun = BeginRecordVideo(ZQ_DEVICE_DOCUMENT, 0, file, 640, 480);
  if (begun != 1) {
    fprintf(stderr, "record: not started (%s)\n", begun == ZQ_RECORD_NO_ENCODER ? "no H.264 encoder" : "failed");
    UnInitDll(0);
    return 1;
  }
  printf("recording %s\n", file);
  sleep((unsigned)seconds);
  printf("a still while recording: %d (refused)\n",
         GetPicture(ZQ_DEVICE_DOCUMENT, "refused.jpg", ZQ_COLOUR_COLOUR, 85, ZQ_ROTATE_NONE, 200,
                    ZQ_ENHANCE_OFF, ZQ_ENHANCE_OFF_CONTRAST, ZQ_ENHANCE_OFF));
  int stopped = StopRecordVideo(ZQ_DEVICE_DOCUMENT); /* finishes the file and moves it into place */
  if (stopped) printf("wrote %s\n", file);
  else fprintf(stderr, "record: the recording could not be finished\n");
  UnInitDll(0);
  return stopped ? 0 : 1;
}
