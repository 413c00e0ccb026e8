/* zqpreview: live preview of one camera slot through the SDK's public C API
 * in a window of its own, with the frames per second the window shows.
 * The help text below lists the options, keys and environment variables.
 *
 * Frames are counted from the X server's damage reports on the SDK's picture
 * window, so the figure is what reaches the screen. Closing the window, the
 * time given by --seconds or a lost camera ends it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/Xdamage.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#include "cli.h"
#include "zqscan.h"

/* Reads the monotonic clock in seconds as a double, so the once-a-second report and the --seconds
   limit do not move when the wall clock is changed. */
static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static const char kHelp[] =
    "usage: zqpreview [options]\n"
    "Shows the live picture of one camera slot in a window of its own and prints\n"
    "the frames per second that reach the screen, once a second.\n"
    "\n"
    "  --device N           camera slot: 1 document, 2 face, 3 infrared (default 1)\n"
    "  --seconds S          end after S seconds (default: when the window is closed)\n"
    "  --size WxH           window size (default 640x480)\n"
    "  --position X,Y       window position on the screen (default: the window\n"
    "                       manager's choice)\n"
    "  --turn T             turn the running preview: 0 none, 1 half turn,\n"
    "                       2 quarter left, 3 quarter right (default 0)\n"
    "  --dialog WHICH       open the format or property dialog once the preview runs\n"
    "  --autocrop           draw the document box found in the picture; stills of\n"
    "                       the page are cut to it and whitened\n"
    "  --faces              start the face engine and draw the face boxes\n"
    "  --record FILE        let the r key record the preview into FILE (AVI)\n"
    "  --verbose            the SDK's reasons for a failure on standard error\n"
    "  -h, --help           this text\n"
    "\n"
    "Keys in the window:\n"
    "  f  capture-format dialog      p  camera-property dialog\n"
    "  t  next preview rotation      s  still of the picture (still-N.jpg here)\n"
    "  a  the picture as a PDF page; the pages go to zqpreview.pdf at the end\n"
    "  r  start or stop recording --record FILE    space  pause or resume it\n"
    "\n"
    "Environment:\n"
    "  DISPLAY                   the X display (without one, frames flow unseen)\n"
    "  ZQSCAN_VIRTUAL_CAMERAS    virtual cameras to add, e.g. \"document;face;infrared\"\n"
    "  ZQSCAN_VIRTUAL_ONLY       1: only the virtual cameras\n"
    "  ZQSCAN_CAMERA1..3         pin a slot to a camera (see zqcameras)\n"
    "  ZQSCAN_CONF               camera pin file instead of zqscan.conf\n"
    "  ZQSCAN_H264_ENCODER       the H.264 encoder for recording\n"
    "  ZQSCAN_LOG_FILE           where --verbose also logs the SDK's reasons\n"
    "  ZQ_ANALYSIS_MODEL_DIR     the face and document models (--faces, --autocrop)\n"
    "\n"
    "Exit status: 0 done, 1 no camera, no preview or the camera was lost,\n"
    "2 bad arguments.\n";

int main(int argc, char **argv) {
  /* x, y and placed hold --position, and placed also decides whether the window manager is told
     that the position is the user's; sizeGiven turns off the shrink to the screen further down. */
  int device = 1, width = 640, height = 480, x = 0, y = 0, placed = 0, sizeGiven = 0, verbose = 0;
  double seconds = 0;
  int turn = 0;
  const char *dialog = NULL;
  int autocrop = 0, faces = 0;
  const char *recordFile = NULL;
  /* 0 while not recording, 1 while recording, 2 while paused; the r and space keys move between
     these states. */
  int recording = 0;
  static const struct option options[] = {
      {"device", required_argument, 0, 'd'}, {"seconds", required_argument, 0, 's'},
      {"size", required_argument, 0, 'S'},   {"position", required_argument, 0, 'P'},
      {"turn", required_argument, 0, 't'},   {"dialog", required_argument, 0, 'D'},
      {"autocrop", no_argument, 0, 'a'},     {"faces", no_argument, 0, 'f'},
      {"record", required_argument, 0, 'r'}, {"verbose", no_argument, 0, 'v'},
      {"help", no_argument, 0, 'h'},         {0, 0, 0, 0}};
  /* NULL-terminated for zq_cli_choice, whose returned index picks the entry, so dialog always
     points at one of these two strings. */
  static const char *const dialogs[] = {"format", "property", NULL};
  zq_cli_setup("zqpreview", kHelp);
  for (int c; (c = zq_cli_next(argc, argv, "h", options)) != -1;) {
    switch (c) {
      case 'd': device = (int)zq_cli_long(optarg, 1, 3); break;
      /* The lower bound of 0.01 keeps any given --seconds above zero, so a seconds of 0 later
         means there is no time limit. */
      case 's': seconds = zq_cli_double(optarg, 0.01, 1e9); break;
      case 'S': zq_cli_size(optarg, 16, 16384, &width, &height); sizeGiven = 1; break;
      case 'P': {
        char tail = 0;
        /* The trailing %c catches anything after Y: "10,20" converts 2 items and passes, while
           "10,20px" converts 3 and fails. */
        if (sscanf(optarg, "%d,%d%c", &x, &y, &tail) != 2)
          zq_cli_fail("--position wants X,Y, not \"%s\"", optarg);
        placed = 1;
        break;
      }
      case 't': turn = (int)zq_cli_long(optarg, 0, 3); break;
      case 'D': dialog = dialogs[zq_cli_choice(optarg, dialogs)]; break;
      case 'a': autocrop = 1; break;
      case 'f': faces = 1; break;
      case 'r': recordFile = optarg; break;
      case 'v': verbose = 1; break;
    }
  }
  /* Every setting is a named option, so any word left over is an error. */
  if (optind < argc) zq_cli_fail("unexpected argument \"%s\"", argv[optind]);

  char info[16];
  GetLibInfo(info);
  printf("ZQScan %s, device %d\n", info, device);
  ShowErrorBox(verbose); /* the SDK's reasons, on standard error */
  /* Without a camera in the slot nothing else is started, and the exit status is 1 as the help
     lists. */
  if (!InitDll(device)) {
    fprintf(stderr, "zqpreview: no camera for device %d\n", device);
    return 1;
  }
  printf("camera %s\n", GetPid(device));

  /* A null display is allowed: the preview then runs with window 0, and only the status is printed
     each second. */
  Display *dpy = XOpenDisplay(NULL);
  Window win = 0;
  Atom wmDelete = 0, notify = 0;
  int damageEvent = 0, damageError = 0;
  if (dpy) {
    /* The default window never takes more than three quarters of a small screen. */
    if (!sizeGiven) {
      const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
      /* With an 800x600 screen the default 640x480 is wider than 600, so scale = min(600/640,
         450/480) = 0.9375 and the window becomes 600x450. */
      if (width > screenW * 3 / 4 || height > screenH * 3 / 4) {
        const double scale = fmin(screenW * 0.75 / width, screenH * 0.75 / height);
        width = (int)(width * scale);
        height = (int)(height * scale);
      }
    }
    /* The window is placed at x,y, which stay 0,0 unless --position was given. */
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, width, height, 0, 0, 0x202020);
    char title[64];
    snprintf(title, sizeof title, "zqpreview - device %d", device);
    XStoreName(dpy, win, title);
    XSizeHints hints = {0};
    /* The minimum and maximum both equal the size, so the window manager keeps the window from
       being resized; USPosition is set only with --position, and otherwise the window manager
       chooses the place. */
    hints.flags = PMinSize | PMaxSize | (placed ? USPosition : 0);
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(dpy, win, &hints);
    /* Registering WM_DELETE_WINDOW makes the close button arrive as a ClientMessage, which the
       loop turns into a normal end instead of a lost connection. */
    wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    /* ClientMessages of this type tell the loop to read the slot's event code with GetVEvent. */
    notify = XInternAtom(dpy, "ZQSCAN_GRAPHNOTIFY", False);
    /* StructureNotify is needed for the MapNotify awaited just below and KeyPress for the keys;
       ClientMessages arrive without any mask. */
    XSelectInput(dpy, win, StructureNotifyMask | KeyPressMask);
    XMapWindow(dpy, win);
    /* Blocks until the window is mapped, so BeginVideo receives a window that is already on the
       screen. */
    for (XEvent ev;;) {
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify) break;
    }
  } else {
    printf("no display: frames flow, nothing is shown\n");
  }

  /* win is still 0 here when there is no display. */
  if (!BeginVideo(device, win, 0)) {
    fprintf(stderr, "zqpreview: the preview could not start\n");
    UnInitDll(0);
    return 1;
  }
  if (autocrop) printf("auto-crop: %d\n", setAutoCrop(device, 1));
  if (faces) {
    /* Both results are printed as they come; the third argument of ZQFIDetectFace is 1 only for
       slot 3. */
    int engine = ZQFICreate(2);
    printf("face engine: %d, overlay: %d\n", engine, ZQFIDetectFace(device, 1, device == 3));
  }
  if (turn) printf("turn %d while previewing: %d\n", turn, SetTurn(device, turn));
  /* GetVParam 1 and 2 are printed as width x height, before and after the dialog, so a format
     change made in it shows up. */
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
    /* XSync waits until the server has handled all requests sent so far, and only then is the
       window tree read. */
    XSync(dpy, False);
    /* XQueryTree lists the children from bottom to top, so children[n - 1] is the topmost one; if
       there are none, nothing is watched and frames stays 0. */
    if (XQueryTree(dpy, win, &root, &parent, &children, &n) && n > 0)
      XDamageCreate(dpy, children[n - 1], XDamageReportRawRectangles);
    if (children) XFree(children);
  }

  int frames = 0, result = 0, running = 1;
  int stills = 0, pdfPages = 0;
  /* Stills of a found page get its paper whitened. */
  const int whiten = autocrop ? 255 : -1, brightness = autocrop ? 0 : -1;
  const float contrast = autocrop ? 1.0f : -1.0f;
  /* mark starts each one-second counting window, and start is the reference for --seconds. */
  double start = now(), mark = start;
  while (running) {
    if (dpy) {
      /* Every queued event is handled before the time checks, so a burst of damage is counted in
         this pass. */
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == damageEvent + XDamageNotify) {
          /* With raw rectangles the server sends one notify per rectangle and sets more on all but
             the last, so one screen update counts as one frame. */
          if (!((XDamageNotifyEvent *)&ev)->more) ++frames;
        } else if (ev.type == KeyPress) {
          /* Index 0 of the key's keysyms is used, so each key matches whether or not Shift is
             held. */
          KeySym key = XLookupKeysym(&ev.xkey, 0);
          if (key == XK_f) {
            printf("format dialog: %d\n", FormatDlgForPreview(device));
          } else if (key == XK_p) {
            printf("property dialog: %d\n", PropertyDlgForPreview(device));
          } else if (key == XK_s) {
            char name[64];
            /* stills rises on each s press, even when the still fails, so the file numbers can
               skip. */
            snprintf(name, sizeof name, "still-%d.jpg", ++stills);
            if (GetPicture(device, name, 2, 85, 0, 200, whiten, contrast, brightness) == 1)
              printf("wrote %s\n", name);
            else
              printf("no still taken\n");
          } else if (key == XK_a) {
            /* BeginPDF runs only while no page has been counted yet; the pages then gather until
               EndPDF after the loop. */
            if (pdfPages == 0) BeginPDF();
            char name[4096 + 19];
            if (GetPicturePDF(device, name, 85, 0, 200, whiten, contrast, brightness) == 1)
              printf("PDF page %d: %s\n", ++pdfPages, name);
            else
              printf("no PDF page taken\n");
          } else if (key == XK_t) {
            /* The turn cycles 0, 1, 2, 3, 0; for the quarter turns 2 and 3 the printed size swaps
               GetVParam 2 and 1, so a 640 x 480 picture is shown as 480 x 640. */
            turn = (turn + 1) % 4;
            SetTurn(device, turn);
            printf("turn %d: %d x %d shown\n", turn, GetVParam(device, turn == 2 || turn == 3 ? 2 : 1),
                   GetVParam(device, turn == 2 || turn == 3 ? 1 : 2));
          } else if (key == XK_r && recordFile && !recording) {
            /* The recording uses the slot's current size, read back through GetVParam 1 and 2. */
            int w = GetVParam(device, 1), h = GetVParam(device, 2);
            int begun = BeginRecordVideo(device, win, recordFile, w, h);
            /* Only a return of 1 enters the recording state; any other value leaves r free to try
               again. */
            recording = begun == 1;
            printf("recording %s at %d x %d: %d\n", recordFile, w, h, begun);
          } else if (key == XK_r && recording) {
            printf("recording stopped: %d\n", StopRecordVideo(device));
            recording = 0;
            /* Once the recording stops, the preview is started again on the same window and its
               result is printed. */
            printf("preview: %d\n", BeginVideo(device, win, 0));
          } else if (key == XK_space && recording) {
            /* Toggles between 1 and 2 with the same PauseRecordVideo call in both directions, as
               zqrecord does for its pause and its resume. */
            recording = recording == 1 ? 2 : 1;
            printf("%s: %d\n", recording == 2 ? "paused" : "recording", PauseRecordVideo(device));
          }
        } else if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == wmDelete) {
          running = 0;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == notify) {
          /* Only codes 31 and 3 end the run, with exit status 1; any other code is read and
             dropped. */
          int code = GetVEvent(device);
          if (code == 31 || code == 3) {
            fprintf(stderr, "zqpreview: %s\n", code == 31 ? "camera lost" : "streaming error");
            result = 1;
            running = 0;
          }
        }
      }
    } else if (GetVEvent(device) != 0) {
      result = 1;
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
    /* Checked after the report, so the last second is still printed before the loop ends. */
    if (seconds > 0 && t - start >= seconds) running = 0;
    if (!running) break;
    /* select waits up to 20 ms for input on the X connection, so events are handled at once while
       the clock is still checked about fifty times a second; without a display it is a plain 20 ms
       sleep. */
    struct timeval tv = {0, 20000};
    fd_set fds;
    FD_ZERO(&fds);
    int fd = dpy ? ConnectionNumber(dpy) : 0;
    if (dpy) FD_SET(fd, &fds);
    select(dpy ? fd + 1 : 0, dpy ? &fds : NULL, NULL, NULL, &tv);
  }
  /* A recording that is still running or paused at exit is stopped here, so FILE gets finished. */
  if (recording) printf("recording stopped: %d\n", StopRecordVideo(device));
  /* pdfPages counts only the pages that were taken, so EndPDF runs only when one or more were
     added. */
  if (pdfPages > 0) {
    if (EndPDF("zqpreview.pdf") == 1) printf("wrote zqpreview.pdf (%d pages)\n", pdfPages);
    else fprintf(stderr, "zqpreview: no PDF written\n");
  }
  /* The face engine is stopped and released before the SDK itself is released. */
  if (faces) {
    ZQFIStopDetectFace(device);
    ZQFIRelease();
  }
  UnInitDll(0);
  /* The window is destroyed only after UnInitDll, so the SDK is released before the window it
     draws into goes away. */
  if (dpy) {
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
  }
  return result;
}
