/* Records one camera slot of the SDK into an AVI file for a number of
 * seconds, optionally with one pause, the way an integrator drives the
 * recording exports. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cli.h"
#include "zqscan.h"

static const char kHelp[] =
    "usage: zqrecord --record FILE [options]\n"
    "Records a camera slot into FILE (H.264 video with the slot's first audio\n"
    "input, AVI) for a number of seconds of recorded time.\n"
    "\n"
    "  --record FILE      the AVI file to write (required)\n"
    "  --device N         camera slot: 1 document, 2 face, 3 infrared (default 1)\n"
    "  --seconds S        seconds of recorded time (default 5)\n"
    "  --size WxH         picture size (default 1280x720)\n"
    "  --pause-at S       pause the recording S seconds (wall time) after the start\n"
    "  --resume-at S      and resume it S seconds after the start\n"
    "  --verbose          the SDK's reasons for a failure on standard error\n"
    "  -h, --help         this text\n"
    "\n"
    "Environment:\n"
    "  ZQSCAN_VIRTUAL_CAMERAS    virtual cameras to add, e.g. \"document;face;infrared\"\n"
    "  ZQSCAN_VIRTUAL_ONLY       1: only the virtual cameras\n"
    "  ZQSCAN_VIRTUAL_AUDIO      N: add N virtual microphones\n"
    "  ZQSCAN_CAMERA1..3         pin a slot to a camera (see zqcameras)\n"
    "  ZQSCAN_CONF               camera pin file instead of zqscan.conf\n"
    "  ZQSCAN_H264_ENCODER       the H.264 encoder to use, by name\n"
    "  ZQSCAN_LOG_FILE           where --verbose also logs the SDK's reasons\n"
    "\n"
    "Exit status: 0 recorded, 1 failed, 2 bad arguments.\n";

/* Splits s for nanosleep, so 2.5 gives 2 s and 500000000 ns; nanosleep writes the time left back
   into t, so a signal that interrupts it resumes with the rest instead of cutting the wait short,
   and zero or a negative value returns at once. */
static void sleepSeconds(double s) {
  if (s <= 0) return;
  struct timespec t = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int main(int argc, char** argv) {
  const char* file = NULL;
  int device = 1, width = 1280, height = 720, verbose = 0;
  /* -1 marks --pause-at and --resume-at as not given, since the parser accepts only values from 0
     up. */
  double seconds = 5, pauseAt = -1, resumeAt = -1;
  static const struct option options[] = {
      {"record", required_argument, 0, 'r'},   {"device", required_argument, 0, 'd'},
      {"seconds", required_argument, 0, 's'},  {"size", required_argument, 0, 'S'},
      {"pause-at", required_argument, 0, 'p'}, {"resume-at", required_argument, 0, 'R'},
      {"verbose", no_argument, 0, 'v'},        {"help", no_argument, 0, 'h'},
      {0, 0, 0, 0}};
  zq_cli_setup("zqrecord", kHelp);
  for (int c; (c = zq_cli_next(argc, argv, "h", options)) != -1;) {
    switch (c) {
      case 'r': file = optarg; break;
      case 'd': device = (int)zq_cli_long(optarg, 1, 3); break;
      case 's': seconds = zq_cli_double(optarg, 0.01, 1e9); break;
      case 'S': zq_cli_size(optarg, 16, 8192, &width, &height); break;
      case 'p': pauseAt = zq_cli_double(optarg, 0, 1e9); break;
      case 'R': resumeAt = zq_cli_double(optarg, 0, 1e9); break;
      case 'v': verbose = 1; break;
    }
  }
  if (optind < argc) zq_cli_fail("unexpected argument \"%s\"", argv[optind]);
  if (!file) zq_cli_fail("--record FILE is required");
  const int pausing = pauseAt >= 0 || resumeAt >= 0;
  /* Giving either option turns pausing on, and then both must hold: a pause at 0 or later, before
     the end of recorded time, and a resume after it; --resume-at 3 alone fails because pauseAt
     stays -1. */
  if (pausing && !(pauseAt >= 0 && resumeAt > pauseAt && pauseAt < seconds))
    zq_cli_fail("--pause-at needs a later --resume-at within the recording");
  ShowErrorBox(verbose);
  const int slot = device;
  if (!InitDll(slot)) {
    fprintf(stderr, "zqrecord: no camera for device %d\n", slot);
    return 1;
  }
  /* Window 0 records without a preview window; a result of -1 is reported as a missing H.264
     encoder. */
  int begun = BeginRecordVideo(slot, 0, file, width, height);
  if (begun != 1) {
    fprintf(stderr, "zqrecord: recording did not start (%d%s)\n", begun, begun == -1 ? ": no H.264 encoder" : "");
    UnInitDll(0);
    return 1;
  }
  /* Recorded time runs only outside the pause. */
  if (pausing) {
    /* --pause-at 2 --resume-at 4 --seconds 5 sleeps 2, pauses, sleeps 2, resumes and sleeps 3:
       that is 5 s recorded over 7 s of wall time. */
    sleepSeconds(pauseAt);
    PauseRecordVideo(slot);
    sleepSeconds(resumeAt - pauseAt);
    PauseRecordVideo(slot);
    sleepSeconds(seconds - pauseAt);
  } else {
    sleepSeconds(seconds);
  }
  int stopped = StopRecordVideo(slot);
  UnInitDll(0);
  /* UnInitDll has already run whatever StopRecordVideo returned; a 0 counts as an unfinished file
     and gives exit status 1. */
  if (!stopped) {
    fprintf(stderr, "zqrecord: the recording could not be finished\n");
    return 1;
  }
  /* The printed seconds are the requested recorded time, not a measured one. */
  printf("recorded %s: %.1f s of %dx%d from device %d\n", file, seconds, width, height, slot);
  return 0;
}
