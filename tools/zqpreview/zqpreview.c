/* zqpreview: live preview of one camera slot through the SDK's public C API
 * in a window of its own, with the frames per second the window shows.
 *
 *   zqpreview [--device N] [--seconds S] [--size WxH] [--position X,Y] [--verbose] [--turn T]
 *             [--dialog format|property] [--autocrop] [--faces] [--record FILE]
 *
 * Keys in the window: f the capture-format dialog, p the camera-property
 * dialog, t the next preview rotation (SetTurn 0, 1, 2, 3), s a still of
 * what it shows (still-N.jpg in the current folder, 200 dpi; with
 * --autocrop cut to the page found and whitened), a the same as a page of
 * a PDF that is written to zqpreview.pdf when the program ends; with
 * --record, r starts recording FILE at the preview's size (r again stops it
 * and brings the preview back) and the space bar pauses and resumes it. --turn turns the
 * running preview at start, --dialog opens a dialog once the preview runs.
 * --autocrop draws the detected document box, --faces the face boxes (the
 * face engine is started for it).
 *
 * Frames are counted from the X server's damage reports on the SDK's picture
 * window, so the figure is what reaches the screen. Closing the window, the
 * time given by --seconds or a lost camera ends it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#include "zqscan.h"

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int usage(void) {
  fprintf(stderr, "usage: zqpreview [--device 1|2|3] [--seconds S] [--size WxH] [--turn 0-3]"
                  " [--dialog format|property] [--autocrop] [--faces] [--record FILE]\n");
  return 64;
}

int main(int argc, char **argv) {
  int device = 1, width = 800, height = 600, x = 0, y = 0, verbose = 0;
  double seconds = 0;
  int turn = 0;
  const char *dialog = NULL;
  int autocrop = 0, faces = 0;
  const char *recordFile = NULL;
  int recording = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--device") && i + 1 < argc) {
      device = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = atof(argv[++i]);
    } else if (!strcmp(argv[i], "--turn") && i + 1 < argc) {
      turn = atoi(argv[++i]);
      if (turn < 0 || turn > 3) return usage();
    } else if (!strcmp(argv[i], "--dialog") && i + 1 < argc) {
      dialog = argv[++i];
      if (strcmp(dialog, "format") && strcmp(dialog, "property")) return usage();
    } else if (!strcmp(argv[i], "--size") && i + 1 < argc) {
      if (sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 || height < 16) return usage();
    } else if (!strcmp(argv[i], "--position") && i + 1 < argc) {
      if (sscanf(argv[++i], "%d,%d", &x, &y) != 2) return usage();
    } else if (!strcmp(argv[i], "--verbose")) {
      verbose = 1;
    } else if (!strcmp(argv[i], "--autocrop")) {
      autocrop = 1;
    } else if (!strcmp(argv[i], "--record") && i + 1 < argc) {
      recordFile = argv[++i];
    } else if (!strcmp(argv[i], "--faces")) {
      faces = 1;
    } else {
      return usage();
    }
  }
  if (device < 1 || device > 3) return usage();

  char info[16];
  GetLibInfo(info);
  printf("ZQScan %s, device %d\n", info, device);
  ShowErrorBox(verbose); /* the SDK's reasons, on standard error */
  if (!InitDll(device)) {
    fprintf(stderr, "zqpreview: no camera for device %d\n", device);
    return 1;
  }
  printf("camera %s\n", GetPid(device));

  Display *dpy = XOpenDisplay(NULL);
  Window win = 0;
  Atom wmDelete = 0, notify = 0;
  int damageEvent = 0, damageError = 0;
  if (dpy) {
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, width, height, 0, 0, 0x202020);
    char title[64];
    snprintf(title, sizeof title, "zqpreview - device %d", device);
    XStoreName(dpy, win, title);
    XSizeHints hints = {0};
    hints.flags = PMinSize | PMaxSize | USPosition;
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(dpy, win, &hints);
    wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    notify = XInternAtom(dpy, "ZQSCAN_GRAPHNOTIFY", False);
    XSelectInput(dpy, win, StructureNotifyMask | KeyPressMask);
    XMapWindow(dpy, win);
    for (XEvent ev;;) {
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify) break;
    }
  } else {
    printf("no display: frames flow, nothing is shown\n");
  }

  if (!BeginVideo(device, win, 0)) {
    fprintf(stderr, "zqpreview: the preview could not start\n");
    UnInitDll(0);
    return 1;
  }
  if (autocrop) printf("auto-crop: %d\n", setAutoCrop(device, 1));
  if (faces) {
    int engine = ZQFICreate(2);
    printf("face engine: %d, overlay: %d\n", engine, ZQFIDetectFace(device, 1, device == 3));
  }
  if (turn) printf("turn %d while previewing: %d\n", turn, SetTurn(device, turn));
  if (dialog && !strcmp(dialog, "format")) {
    printf("format %d x %d\n", GetVParam(device, 1), GetVParam(device, 2));
    int shown = FormatDlgForPreview(device);
    printf("format dialog: %d, now %d x %d, status %d\n", shown, GetVParam(device, 1),
           GetVParam(device, 2), GetVideoStatus(device));
    fflush(stdout);
  }
  else if (dialog)
    printf("property dialog: %d\n", PropertyDlgForPreview(device));

  /* The picture is drawn into the SDK's child window of ours. */
  if (dpy && XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    XSync(dpy, False);
    if (XQueryTree(dpy, win, &root, &parent, &children, &n) && n > 0)
      XDamageCreate(dpy, children[n - 1], XDamageReportRawRectangles);
    if (children) XFree(children);
  }

  int frames = 0, result = 0, running = 1;
  int stills = 0, pdfPages = 0;
  /* Stills of a found page get its paper whitened. */
  const int whiten = autocrop ? 255 : -1, brightness = autocrop ? 0 : -1;
  const float contrast = autocrop ? 1.0f : -1.0f;
  double start = now(), mark = start;
  while (running) {
    if (dpy) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == damageEvent + XDamageNotify) {
          if (!((XDamageNotifyEvent *)&ev)->more) ++frames;
        } else if (ev.type == KeyPress) {
          KeySym key = XLookupKeysym(&ev.xkey, 0);
          if (key == XK_f) {
            printf("format dialog: %d\n", FormatDlgForPreview(device));
          } else if (key == XK_p) {
            printf("property dialog: %d\n", PropertyDlgForPreview(device));
          } else if (key == XK_s) {
            char name[64];
            snprintf(name, sizeof name, "still-%d.jpg", ++stills);
            if (GetPicture(device, name, 2, 85, 0, 200, whiten, contrast, brightness) == 1)
              printf("wrote %s\n", name);
            else
              printf("no still taken\n");
          } else if (key == XK_a) {
            if (pdfPages == 0) BeginPDF();
            char name[4096 + 19];
            if (GetPicturePDF(device, name, 85, 0, 200, whiten, contrast, brightness) == 1)
              printf("PDF page %d: %s\n", ++pdfPages, name);
            else
              printf("no PDF page taken\n");
          } else if (key == XK_t) {
            turn = (turn + 1) % 4;
            SetTurn(device, turn);
            printf("turn %d: %d x %d shown\n", turn, GetVParam(device, turn == 2 || turn == 3 ? 2 : 1),
                   GetVParam(device, turn == 2 || turn == 3 ? 1 : 2));
          } else if (key == XK_r && recordFile && !recording) {
            int w = GetVParam(device, 1), h = GetVParam(device, 2);
            int begun = BeginRecordVideo(device, win, recordFile, w, h);
            recording = begun == 1;
            printf("recording %s at %d x %d: %d\n", recordFile, w, h, begun);
          } else if (key == XK_r && recording) {
            printf("recording stopped: %d\n", StopRecordVideo(device));
            recording = 0;
            printf("preview: %d\n", BeginVideo(device, win, 0));
          } else if (key == XK_space && recording) {
            recording = recording == 1 ? 2 : 1;
            printf("%s: %d\n", recording == 2 ? "paused" : "recording", PauseRecordVideo(device));
          }
        } else if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == wmDelete) {
          running = 0;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == notify) {
          int code = GetVEvent(device);
          if (code == 31 || code == 3) {
            fprintf(stderr, "zqpreview: %s\n", code == 31 ? "camera lost" : "streaming error");
            result = 2;
            running = 0;
          }
        }
      }
    } else if (GetVEvent(device) != 0) {
      result = 2;
      running = 0;
    }
    double t = now();
    if (t - mark >= 1.0) {
      if (dpy)
        printf("%.1f frames per second, status %d\n", frames / (t - mark), GetVideoStatus(device));
      else
        printf("status %d\n", GetVideoStatus(device));
      fflush(stdout);
      frames = 0;
      mark = t;
    }
    if (seconds > 0 && t - start >= seconds) running = 0;
    if (!running) break;
    struct timeval tv = {0, 20000};
    fd_set fds;
    FD_ZERO(&fds);
    int fd = dpy ? ConnectionNumber(dpy) : 0;
    if (dpy) FD_SET(fd, &fds);
    select(dpy ? fd + 1 : 0, dpy ? &fds : NULL, NULL, NULL, &tv);
  }
  if (recording) printf("recording stopped: %d\n", StopRecordVideo(device));
  if (pdfPages > 0) {
    if (EndPDF("zqpreview.pdf") == 1) printf("wrote zqpreview.pdf (%d pages)\n", pdfPages);
    else fprintf(stderr, "zqpreview: no PDF written\n");
  }
  if (faces) {
    ZQFIStopDetectFace(device);
    ZQFIRelease();
  }
  UnInitDll(0);
  if (dpy) {
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
  }
  return result;
}
