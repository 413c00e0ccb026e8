/* verify_face: compare the live face on the face camera with a card photo.
 *
 *   verify_face CARD_PHOTO [LIVENESS [SECONDS]]
 *
 * CARD_PHOTO is the card's decoded photo (zp.bmp from read_card). LIVENESS is
 * 0 none (default), 1 colour and infrared, 2 colour, 3 infrared; the infrared
 * camera (device 3) is opened only when the mode needs it. SECONDS is the
 * time-out (default 10). The live face picture is written to live.jpg beside
 * CARD_PHOTO. Exit status 0 passed, 1 failed or could not run.
 *
 * The result callback runs on the engine's own thread: here it only stores
 * the report and wakes the main thread, which does the rest.
 *
 * Build: cc verify_face.c $(pkg-config --cflags --libs zqscan) -pthread -o verify_face */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zqscan.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static float similarity, colour, infrared;
static int state, reports, finished;

static void onResult(float s, float c, float i, int st) {
  pthread_mutex_lock(&lock);
  similarity = s, colour = c, infrared = i, state = st;
  ++reports;
  if (st != ZQ_IDENTIFY_RUNNING) finished = 1;
  pthread_cond_signal(&changed);
  pthread_mutex_unlock(&lock);
}

/* A score, a check that is off, or a code in place of a score. */
static void printScore(const char *label, float value) {
  const char *code = ZQ_IdentifyCodeText(value);
  if (code) printf("%s: %.0f (%s)\n", label, value, code);
  else if (value == ZQ_CHECK_OFF) printf("%s: off\n", label);
  else printf("%s: %.2f\n", label, value);
}

static int openCamera(int device, int stream) {
  if (!InitDllForFI(device) || !BeginVideo(device, 0, 0)) { /* window 0: frames flow, nothing shown */
    fprintf(stderr, "verify_face: no camera for device %d\n", device);
    return 0;
  }
  return ZQFIDetectFace(device, 1, stream); /* hands the device's frames to the engine */
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: verify_face CARD_PHOTO [LIVENESS 0-3 [SECONDS]]\n");
    return 2;
  }
  const char *cardPhoto = argv[1];
  int liveness = argc > 2 ? atoi(argv[2]) : ZQ_LIVENESS_NONE;
  int seconds = argc > 3 ? atoi(argv[3]) : 10;
  char livePhoto[4096];
  snprintf(livePhoto, sizeof livePhoto, "%.*slive.jpg",
           (int)(strrchr(cardPhoto, '/') ? strrchr(cardPhoto, '/') - cardPhoto + 1 : 0), cardPhoto);
  ShowErrorBox(getenv("ZQSCAN_VERBOSE") != NULL); /* the SDK's reasons on stderr */

  int engine = ZQFICreate(2);
  if (!ZQ_FACE_ENGINE_USABLE(engine)) { /* 1, or -4/-5: ready without liveness */
    fprintf(stderr, "verify_face: the face engine did not start (%d)\n", engine);
    return 1;
  }
  int result = 1;
  if (!openCamera(ZQ_DEVICE_FACE, ZQ_FACE_STREAM_COLOUR)) goto done;
  if ((liveness == ZQ_LIVENESS_BOTH || liveness == ZQ_LIVENESS_INFRARED) &&
      !openCamera(ZQ_DEVICE_INFRARED, ZQ_FACE_STREAM_INFRARED))
    goto done;

  /* Threshold 0.70 on the caller's scale (the SDK maps 0.70 to the engine's 0.55). */
  if (ZQFIStartIdentifyThread(cardPhoto, 0.70f, 0, liveness, seconds, livePhoto, onResult) != 1) {
    fprintf(stderr, "verify_face: the comparison did not start\n");
    goto done;
  }
  pthread_mutex_lock(&lock);
  while (!finished) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);

  printf("verdict: %s after %d report(s)\n", state == ZQ_IDENTIFY_PASSED ? "passed" : "failed", reports);
  printScore("similarity", similarity);
  printScore("colour liveness", colour);
  printScore("infrared liveness", infrared);
  printf("live photo: %s\n", livePhoto);
  result = state == ZQ_IDENTIFY_PASSED ? 0 : 1;

done:
  ZQFIStopDetectFace(ZQ_DEVICE_FACE);
  ZQFIStopDetectFace(ZQ_DEVICE_INFRARED);
  ZQFIRelease();
  UnInitDll(0);
  return result;
}
