/* preview: a camera's live picture in a window of our own.
 *
 *   preview [DEVICE [SECONDS]]     DEVICE 1 document (default), 2 face, 3 infrared
 *
 * Opens an X window, binds the device slot (InitDll), builds its preview into
 * the window (BeginVideo) and keeps it running until the window is closed or
 * SECONDS have passed (default 5; 0 = until closed). The SDK draws into a child
 * window of ours; our window keeps its mouse and keyboard input. When the
 * camera is lost the SDK sends our window a ClientMessage ZQSCAN_GRAPHNOTIFY:
 * GetVEvent then tells what happened.
 *
 * Build: cc preview.c $(pkg-config --cflags --libs zqscan) -lX11 -o preview */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

#include "zqscan.h"

int main(int argc, char **argv) {
  int device = argc > 1 ? atoi(argv[1]) : ZQ_DEVICE_DOCUMENT;
  double seconds = argc > 2 ? atof(argv[2]) : 5;
  if (device < 1 || device > 3 || seconds < 0) {
    fprintf(stderr, "usage: preview [DEVICE 1-3 [SECONDS]]\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "preview: no X display (set DISPLAY)\n");
    return 1;
  }
  /* ZQSCAN_VERBOSE=1: the SDK's reasons (and harmless notes, such as a camera
   * without a microphone) on standard error and in its log. */
  ShowErrorBox(getenv("ZQSCAN_VERBOSE") != NULL);

  if (!InitDll(device)) {
    fprintf(stderr, "preview: no camera for device %d\n", device);
    return 1;
  }
  printf("device %d: camera %s\n", device, GetPid(device));

  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 480, 0, 0, 0);
  XStoreName(dpy, win, "ZQScan preview");
  Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  Atom notify = XInternAtom(dpy, ZQ_GRAPHNOTIFY_ATOM, False);
  XSetWMProtocols(dpy, win, &wmDelete, 1);
  XSelectInput(dpy, win, StructureNotifyMask);
  XMapWindow(dpy, win);
  XSync(dpy, False); /* the window must exist on the server before the SDK uses it */

  if (!BeginVideo(device, win, 0)) {
    fprintf(stderr, "preview: the preview could not start\n");
    UnInitDll(0);
    return 1;
  }

  int running = 1, result = 0;
  time_t start = time(NULL);
  while (running) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == wmDelete) {
        running = 0;
      } else if (ev.type == ClientMessage && ev.xclient.message_type == notify) {
        int event = GetVEvent(device);
        if (event == ZQ_EVENT_DEVICE_LOST || event == ZQ_EVENT_ERROR_ABORT) {
          fprintf(stderr, "preview: %s\n", event == ZQ_EVENT_DEVICE_LOST ? "camera lost" : "streaming error");
          running = 0;
          result = 1;
        }
      }
    }
    if (seconds > 0 && difftime(time(NULL), start) >= seconds) running = 0;
    struct timeval tv = {0, 50000}; /* wake for X events or every 50 ms */
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(dpy), &fds);
    select(ConnectionNumber(dpy) + 1, &fds, NULL, NULL, &tv);
  }

  /* The frame size and the graph state. */
  int status = GetVideoStatus(device);
  printf("preview %d x %d, status %d (%s)\n", GetVParam(device, ZQ_VPARAM_WIDTH),
         GetVParam(device, ZQ_VPARAM_HEIGHT), status, status == ZQ_STATUS_RUNNING ? "running" : "not running");
  UnInitDll(0); /* stops and releases every slot */
  XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
  return result;
}
