/* Records one camera slot of the SDK into an AVI file for a number of
 * seconds, optionally with one pause, the way an integrator drives the
 * recording exports. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zqscan.h"

static const char usage[] =
    "usage: zqrecord --record FILE [--device N] [--seconds S] [--size WxH]\n"
    "                [--pause-at S --resume-at S] [--verbose]\n"
    "Records device slot N (1 document, 2 face, 3 infrared; default 1) into FILE\n"
    "(H.264 video with the slot's first audio input) for S seconds (default 5) of\n"
    "recorded time at WxH (default 1280x720). --pause-at/--resume-at pause the\n"
    "recording between those seconds of wall time. --verbose shows the SDK's\n"
    "reports on standard error. Exit status: 0 recorded, 1 failed, 2 bad arguments.\n";

static int parseNumber(const char* text, double* value) {
  char* end = NULL;
  errno = 0;
  *value = strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

static void sleepSeconds(double s) {
  if (s <= 0) return;
  struct timespec t = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int main(int argc, char** argv) {
  const char* file = NULL;
  double device = 1, seconds = 5, pauseAt = -1, resumeAt = -1;
  int width = 1280, height = 720, verbose = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(usage, stdout);
      return 0;
    }
    if (!strcmp(a, "--verbose")) {
      verbose = 1;
      continue;
    }
    int ok = v != NULL;
    if (ok && !strcmp(a, "--record")) file = v;
    else if (ok && !strcmp(a, "--device")) ok = parseNumber(v, &device) && device >= 1 && device <= 3 && device == (int)device;
    else if (ok && !strcmp(a, "--seconds")) ok = parseNumber(v, &seconds) && seconds > 0;
    else if (ok && !strcmp(a, "--pause-at")) ok = parseNumber(v, &pauseAt);
    else if (ok && !strcmp(a, "--resume-at")) ok = parseNumber(v, &resumeAt);
    else if (ok && !strcmp(a, "--size")) ok = sscanf(v, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
    else ok = 0;
    if (!ok) {
      fprintf(stderr, "zqrecord: bad argument %s\n%s", a, usage);
      return 2;
    }
    ++i;
  }
  const int pausing = pauseAt >= 0 || resumeAt >= 0;
  if (!file || (pausing && !(pauseAt >= 0 && resumeAt > pauseAt && pauseAt < seconds))) {
    fprintf(stderr, "zqrecord: %s\n%s", file ? "--pause-at needs a later --resume-at within the recording" : "--record FILE is required", usage);
    return 2;
  }
  ShowErrorBox(verbose);
  const int slot = (int)device;
  if (!InitDll(slot)) {
    fprintf(stderr, "zqrecord: no camera for device %d\n", slot);
    return 1;
  }
  int begun = BeginRecordVideo(slot, 0, file, width, height);
  if (begun != 1) {
    fprintf(stderr, "zqrecord: recording did not start (%d%s)\n", begun, begun == -1 ? ": no H.264 encoder" : "");
    UnInitDll(0);
    return 1;
  }
  /* Recorded time runs only outside the pause. */
  if (pausing) {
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
  if (!stopped) {
    fprintf(stderr, "zqrecord: the recording could not be finished\n");
    return 1;
  }
  printf("recorded %s: %.1f s of %dx%d from device %d\n", file, seconds, width, height, slot);
  return 0;
}
