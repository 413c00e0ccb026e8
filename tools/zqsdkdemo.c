/* Binds each camera slot of the SDK, previews it for a moment without a
 * window and prints what it found: the shortest tour of the C API. */
#include <stdio.h>
#include <unistd.h>

#include "zqscan.h"

int main(void) {
  char info[16];
  GetLibInfo(info);
  printf("ZQScan %s\n", info);
  ShowErrorBox(0);
  for (int device = 1; device <= 3; ++device) {
    if (!InitDll(device)) {
      printf("device %d: no camera\n", device);
      continue;
    }
    int began = BeginVideo(device, 0, 0);
    usleep(300 * 1000);
    printf("device %d: %s, preview %s, status %d\n", device, GetPid(device),
           began ? "running" : "failed", GetVideoStatus(device));
  }
  UnInitDll(0);
  return 0;
}
