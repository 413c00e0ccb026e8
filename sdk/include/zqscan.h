/*
 * ZQScan camera SDK: a flat C interface to up to three USB cameras of a
 * document-camera unit, with live preview in the caller's window, stills,
 * PDF, video recording, camera settings, an ID card reader bridge and face
 * comparison with liveness checks. This header is the complete reference;
 * the samples in examples/ (staged with their sources) show each task whole.
 *
 * Build:   cc app.c $(pkg-config --cflags --libs zqscan)
 *          (PKG_CONFIG_PATH=<program folder> for a staged, uninstalled copy;
 *          the library finds its engine, reader libraries and models/ beside
 *          itself.)
 *
 * Devices: the first argument of every per-camera call is the device index:
 *   ZQ_DEVICE_DOCUMENT (1), ZQ_DEVICE_FACE (2, colour), ZQ_DEVICE_INFRARED (3).
 *   Any other value fails without effect, unless an entry says otherwise.
 *   Each index is a slot: InitDll binds it to a camera, UnInitDll frees it.
 *
 * Results: int. 1 done, 0 refused or failed, unless an entry says otherwise.
 *   Reasons never travel in results: they go to the diagnostic report,
 *   switched on by ShowErrorBox(1): one time-stamped line per reason in the
 *   log file (below) and a message box. Switch it on while developing.
 *
 * Call order (a slot):
 *   InitDll / InitDllForFI  ->  BeginVideo  ->  [PauseVideo <-> RestoreVideo]
 *   -> stills, PDF pages, recording, face overlay ...  ->  UnInitDll.
 *   Release a slot (UnInitDll) before binding it again; build its preview
 *   with BeginVideo once per binding (RestoreVideo rebuilds it).
 *   Still capture and PDF pages need a running (or paused) preview and at
 *   least one frame: right after BeginVideo they answer 0 for a moment.
 *
 * Call order (a card and a face):
 *   ZQFICreate -> InitDllForFI(2) -> BeginVideo(2, ...) -> ZQFIDetectFace(2, 1, 0)
 *   ZQRCInit -> (poll) ZQRCGetMsg -> save the photo block as <dir>/zp.wlt
 *   -> ZQRCGetBmp("<dir>/zp.wlt", 1) writes <dir>/zp.bmp
 *   -> ZQFIStartIdentifyThread("<dir>/zp.bmp", 0.70f, 0, mode, seconds, live.jpg, cb)
 *   -> cb(..., state 0) any number of times, then once cb(..., 1 or -1)
 *   At the end: ZQRCUnit, ZQFIStopDetectFace(2), ZQFIRelease, UnInitDll(0).
 *   Frames reach the face engine only through a slot whose face overlay is on
 *   (ZQFIDetectFace) and whose preview runs: without it every comparison
 *   ends at its time-out with ZQ_CODE_LIVE_FACE_NOT_FOUND (-20001).
 *
 * Threads:
 *  - Every call may be made from any thread, and calls from several threads
 *    at once are safe. Camera, preview and settings calls take turns on one
 *    process-wide lock (a call waits while another runs; a call made again
 *    on the same thread, e.g. from a dialog's event loop, does not wait).
 *    The card reader calls take turns among themselves, and so do ZQFICreate
 *    and ZQFIRelease; ZQFIRelease waits for the face calls already running on
 *    the engine and makes later ones answer 0.
 *  - The SDK starts no thread for the caller to serve: no event loop is
 *    needed. The camera pipelines and the face engine have threads of their
 *    own; the only call into the caller's code is the identification result
 *    callback (ZQFIStartIdentifyThread), on the engine's thread.
 *  - GetPid's text belongs to the calling thread: it stays valid until that
 *    thread calls GetPid again.
 *
 * Texts: the SDK's own messages are UTF-8 in the message box and GBK in the
 *   log file; file names are passed as they are (UTF-8 on this system). The
 *   card's text block is UCS-2LE (ZQRCGetMsg). Buffers belong to the caller;
 *   the SDK never allocates memory for it and never frees the caller's.
 *
 * Windows: a window is an X11 window id of the default display ($DISPLAY)
 *   that exists on the server (XSync after creating it); 0 = no window:
 *   frames still flow (stills, recording, face comparison work), nothing is
 *   shown. The SDK draws the picture into a child window it creates inside
 *   the caller's window, centred at 4:3, moved and resized with it; that
 *   child selects no input, so mouse and keys reach the caller's window.
 *   A device context is an X11 drawable of the default display.
 *
 * While a video recording runs (or is paused), calls marked [guarded] refuse
 * with 0 and report "正在录制视频中,请先停止录制 <name>".
 *
 * Diagnostic log: the file named by ZQSCAN_LOG_FILE, by default zq.log in the
 *   folder zqscan (mode 0700) of $XDG_RUNTIME_DIR, else of the user's cache
 *   folder ($XDG_CACHE_HOME or ~/.cache); appended, mode 0600, never through
 *   a symbolic link, a FIFO or a device, never into a file of another user.
 *   Message boxes from the SDK: a Qt box when the host runs a Qt application,
 *   otherwise the text on standard error.
 *
 * Environment (the virtual devices, no hardware needed):
 *   ZQSCAN_VIRTUAL_CAMERAS="document;face;infrared"  virtual cameras, listed
 *       after real ones (slot N prefers the N-th camera of the list);
 *   ZQSCAN_VIRTUAL_ONLY=1   list no real camera;
 *   SDTAPI_READER_DIR=DIR   the virtual card reader's card slot (cards are
 *       placed with `zqcard place FILE.card`); unset: no card is ever found;
 *   ZQSCAN_H264_ENCODER=ELEMENT  the H.264 encoder recording uses;
 *   ZQSCAN_CAMERA1..3, ZQSCAN_CONF  pin a slot to a given camera (zqcameras
 *       prints the lines for the attached cameras).
 */
#ifndef ZQSCAN_H
#define ZQSCAN_H

#if defined(_WIN32) && !defined(_WIN64)
#define ZQ_CALL __stdcall
#else
#define ZQ_CALL
#endif

#if defined(ZQSCAN_BUILDING)
#define ZQ_API __attribute__((visibility("default")))
#else
#define ZQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Caller's window (X11 window id). */
typedef unsigned long ZQ_HWND;
/** Caller's device context (X11 drawable of the default display). */
typedef unsigned long ZQ_HDC;

/* ---- named constants ---------------------------------------------------- */

/* Device indexes (slots). */
#define ZQ_DEVICE_DOCUMENT 1
#define ZQ_DEVICE_FACE 2
#define ZQ_DEVICE_INFRARED 3

/* GetVideoStatus. */
#define ZQ_STATUS_NO_GRAPH (-1)
#define ZQ_STATUS_STOPPED 0
#define ZQ_STATUS_PAUSED 1
#define ZQ_STATUS_RUNNING 2

/* GetVEvent, and the notification a preview window receives: an X
 * ClientMessage whose message_type is the atom ZQ_GRAPHNOTIFY_ATOM, with
 * data.l[0] = ZQ_WM_GRAPHNOTIFY and data.l[2] the event code. */
#define ZQ_EVENT_NONE 0
#define ZQ_EVENT_ERROR_ABORT 3  /* the camera's stream failed */
#define ZQ_EVENT_DEVICE_LOST 31 /* the camera was unplugged or went away */
#define ZQ_GRAPHNOTIFY_ATOM "ZQSCAN_GRAPHNOTIFY"
#define ZQ_WM_GRAPHNOTIFY 0x0404

/* GetVParam kinds. */
#define ZQ_VPARAM_WIDTH 1    /* frame width of the last preview build */
#define ZQ_VPARAM_HEIGHT 2   /* frame height */
#define ZQ_VPARAM_ROTATION 3 /* 1 none, 3 quarter left, 2 quarter right, 4 half turn */

/* GetLibInfo: bytes the caller provides ("Ver3.4 2018-12" and its terminator). */
#define ZQ_LIBINFO_BYTES 15

/* Still capture (GetPicture, GetPictureMem, GetPicturePDF). */
#define ZQ_COLOUR_BLACK_WHITE 0 /* adaptive threshold */
#define ZQ_COLOUR_GREY 1
#define ZQ_COLOUR_COLOUR 2      /* any value other than 0 and 1 */
#define ZQ_ROTATE_NONE 0
#define ZQ_ROTATE_LEFT 1        /* a quarter turn counter-clockwise */
#define ZQ_ROTATE_RIGHT 2       /* a quarter turn clockwise */
#define ZQ_ROTATE_HALF 3
/* Enhancement off: pass ZQ_ENHANCE_OFF as whiten level and brightness and
 * ZQ_ENHANCE_OFF_CONTRAST as contrast (any one of them switches it off). */
#define ZQ_ENHANCE_OFF (-1)
#define ZQ_ENHANCE_OFF_CONTRAST (-1.0f)
/* Capacity GetPictureMem needs: the frame as a 24-bit BMP file, rows padded
 * to 4 bytes (width and height from GetVParam ZQ_VPARAM_WIDTH and _HEIGHT). */
#define ZQ_PICTURE_MEM_BYTES(width, height) (54 + (height) * (((width) * 3 + 3) / 4 * 4))
/* Name buffer of GetPicturePDF without SetTempDir: a folder of up to 4096
 * bytes plus "/pdf", 10 digits, ".jpg" and the terminator. With SetTempDir,
 * strlen(folder) + ZQ_PDF_PAGE_NAME_EXTRA bytes suffice. */
#define ZQ_PDF_PAGE_NAME_EXTRA 19
#define ZQ_PDF_PAGE_NAME_BYTES (4096 + ZQ_PDF_PAGE_NAME_EXTRA)

/* SetMode kinds (crop modes). */
#define ZQ_CROP_NONE 0
#define ZQ_CROP_PRESET 1        /* 1 and 2: the SetPrest rectangle */
#define ZQ_CROP_DOCUMENT 3      /* 3 and 4: the detected page, deskewed */
#define ZQ_CROP_EACH_BOX 5      /* one extra file per detected box, 3-pixel inward margin */
#define ZQ_CROP_EACH_BOX_EXACT 6 /* as 5, without the margin */

/* BeginRecordVideo. */
#define ZQ_RECORD_NO_ENCODER (-1)

/* ID card reader: block sizes the caller provides to ZQRCGetMsg. */
#define ZQ_CARD_TEXT_BYTES 256
#define ZQ_CARD_PHOTO_BYTES 1024
#define ZQ_CARD_FINGERPRINT_BYTES 1024
/* The card text block: 128 UCS-2 code units, little-endian (low byte first),
 * fields at fixed byte offsets and lengths, padded with blanks (U+0020).
 * Dates are eight digits YYYYMMDD; the validity end may instead be the
 * long-term marker "长期" (U+957F U+671F) followed by blanks. */
#define ZQ_CARD_NAME_OFFSET 0         /* holder's name, trailing blanks */
#define ZQ_CARD_NAME_LENGTH 30        /* 15 characters */
#define ZQ_CARD_SEX_OFFSET 30         /* "1" male (男), "2" female (女) */
#define ZQ_CARD_SEX_LENGTH 2
#define ZQ_CARD_NATION_OFFSET 32      /* two digits 01-56: ZQ_CARD_NATIONS */
#define ZQ_CARD_NATION_LENGTH 4
#define ZQ_CARD_BIRTH_OFFSET 36       /* YYYYMMDD */
#define ZQ_CARD_BIRTH_LENGTH 16
#define ZQ_CARD_ADDRESS_OFFSET 52     /* 35 characters */
#define ZQ_CARD_ADDRESS_LENGTH 70
#define ZQ_CARD_ID_OFFSET 122         /* 17 digits and a digit or "X" */
#define ZQ_CARD_ID_LENGTH 36
#define ZQ_CARD_AUTHORITY_OFFSET 158  /* issuing authority, 15 characters */
#define ZQ_CARD_AUTHORITY_LENGTH 30
#define ZQ_CARD_VALID_FROM_OFFSET 188 /* YYYYMMDD */
#define ZQ_CARD_VALID_FROM_LENGTH 16
#define ZQ_CARD_VALID_TO_OFFSET 204   /* YYYYMMDD or "长期" */
#define ZQ_CARD_VALID_TO_LENGTH 16
/* bytes 220-255 are reserved */
/* The 56 nation names (UTF-8, without the suffix 族) in the order of their
 * codes 01-56: static const char *const nations[] = {ZQ_CARD_NATIONS};
 * then nations[code - 1]. */
#define ZQ_CARD_NATIONS                                                                           \
  "汉", "蒙古", "回", "藏", "维吾尔", "苗", "彝", "壮", "布依", "朝鲜", "满", "侗", "瑶", "白",     \
  "土家", "哈尼", "哈萨克", "傣", "黎", "傈僳", "佤", "畲", "高山", "拉祜", "水", "东乡", "纳西",   \
  "景颇", "柯尔克孜", "土", "达斡尔", "仫佬", "羌", "布朗", "撒拉", "毛南", "仡佬", "锡伯", "阿昌", \
  "普米", "塔吉克", "怒", "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固", "京", "塔塔尔",   \
  "独龙", "鄂伦春", "赫哲", "门巴", "珞巴", "基诺"
/* ZQRCGetBmp: the selector to pass, and the results of the bundled reader's
 * decoder (a reader maker's decoder answers 1 for done and codes of its own). */
#define ZQ_CARD_PHOTO_SELECTOR 1
#define ZQ_BMP_DONE 1
#define ZQ_BMP_NO_FILE (-1)     /* the .wlt file cannot be read */
#define ZQ_BMP_NOT_OURS (-2)    /* not a photo block of this reader */
#define ZQ_BMP_CORRUPT (-3)     /* damaged photo data */
#define ZQ_BMP_NOT_WRITTEN (-4) /* the .bmp cannot be written */

/* Face engine: ZQFICreate's results. 1, -4 and -5 are usable (comparison
 * works; with -4/-5 liveness checks cannot run). */
#define ZQ_FACE_READY 1
#define ZQ_FACE_RECOGNITION_FAILED 0  /* also -1: the face detector did not start */
#define ZQ_FACE_FEATURES_FAILED (-2)  /* also -3: landmarks/descriptor did not start */
#define ZQ_FACE_LIVENESS_FAILED (-4)  /* also -5 */
#define ZQ_FACE_ENGINE_USABLE(result) ((result) == 1 || (result) == -4 || (result) == -5)
/* ZQFIDetectFace's parameters: param1 draws the face boxes into the picture
 * when nonzero; param2 names the stream the slot feeds. */
#define ZQ_FACE_STREAM_COLOUR 0
#define ZQ_FACE_STREAM_INFRARED 1

/* ZQFIStartIdentifyThread's liveness modes; any other value is refused (0). */
#define ZQ_LIVENESS_NONE 0
#define ZQ_LIVENESS_BOTH 1     /* colour and infrared */
#define ZQ_LIVENESS_COLOUR 2
#define ZQ_LIVENESS_INFRARED 3

/* The result callback's state. */
#define ZQ_IDENTIFY_RUNNING 0 /* intermediate: not passed yet, more reports follow */
#define ZQ_IDENTIFY_PASSED 1  /* final */
#define ZQ_IDENTIFY_FAILED (-1) /* final */

/* The callback's scores: 0..1, ZQ_CHECK_OFF for a liveness check the mode
 * leaves off, or one of these codes (as float values) in place of a score.
 * When there was nothing to compare, the code stands in the similarity and
 * in every enabled liveness score alike. */
#define ZQ_CHECK_OFF (-1.0f)
#define ZQ_CODE_CARD_PHOTO_UNLOADABLE (-10001) /* 加载证件照失败: the card photo file cannot be read */
#define ZQ_CODE_CARD_FACE_NOT_FOUND (-10002)   /* 未检测到证件照人脸: no face in the card photo */
#define ZQ_CODE_CARD_FACE_NO_FEATURES (-10003) /* 证件照人脸特征提取失败: card face too small or unclear */
#define ZQ_CODE_LIVE_FACE_NOT_FOUND (-20001)   /* 视频未检测到人脸: no face in the live video */
#define ZQ_CODE_LIVE_FACE_NO_FEATURES (-20002) /* 视频人脸特征提取失败: live face too small or unclear */

/** The meaning of a score that is a code, in English; NULL for a score. */
static inline const char *ZQ_IdentifyCodeText(float value) {
  if (!(value <= -10000.5f && value >= -20002.5f)) return 0; /* scores, -1, NaN */
  switch ((int)value) {
    case ZQ_CODE_CARD_PHOTO_UNLOADABLE: return "the card photo could not be loaded";
    case ZQ_CODE_CARD_FACE_NOT_FOUND: return "no face found in the card photo";
    case ZQ_CODE_CARD_FACE_NO_FEATURES: return "the card photo's face features could not be extracted";
    case ZQ_CODE_LIVE_FACE_NOT_FOUND: return "no face found in the live video";
    case ZQ_CODE_LIVE_FACE_NO_FEATURES: return "the live face's features could not be extracted";
    default: return 0;
  }
}

/** Result of a face identification, called on the face engine's thread (never
 *  the caller's), once per report: state ZQ_IDENTIFY_RUNNING (0) any number
 *  of times (at most every 200 ms), then exactly once ZQ_IDENTIFY_PASSED (1)
 *  or ZQ_IDENTIFY_FAILED (-1). similarity: 0..1 on the engine's scale (the
 *  threshold you passed maps 0.70 -> 0.55; compare finals by state, not by
 *  similarity), or a ZQ_CODE_*. colourLiveness, infraredLiveness: 0..1 for
 *  an enabled check (0 until it can be measured), ZQ_CHECK_OFF (-1) for a
 *  check that is off, or the similarity's code.
 *  What it may do there: return soon (the identification waits for it);
 *  hand the values to your own thread (a queue, a condition variable, a
 *  posted event). It may call any export except ZQFICreate and ZQFIRelease
 *  (it waits its turn like any caller); ZQFIStartIdentifyThread answers 0
 *  there, because the reporting identification still runs: start the next
 *  one from your own thread. Before the final report the live photo file
 *  has been written. */
typedef void (*ZQ_IdentifyResultCallback)(float similarity, float colourLiveness,
                                          float infraredLiveness, int state);

/* ---- library frame ---------------------------------------------------- */

/** [guarded] Enumerate the cameras and bind slot `device` (1-3) to one, with
 *  its capture graph (no preview yet). Slots never share a camera: slot N
 *  prefers the N-th enumerated camera and otherwise takes the first one no
 *  bound slot holds (ZQSCAN_CAMERA1..3 pin a slot). The slot's rotation and
 *  crop mode start at 0. A slot works without a microphone.
 *  1 bound; 0 for a bad index, no free camera, or a graph that could not be
 *  built (reason in the report). Release the slot (UnInitDll) before binding
 *  it again. */
ZQ_API int ZQ_CALL InitDll(int device);
/** [guarded] As InitDll for the face cameras: only ZQ_DEVICE_FACE (2) and
 *  ZQ_DEVICE_INFRARED (3); 1 answers 0. */
ZQ_API int ZQ_CALL InitDllForFI(int device);
/** [guarded] Stop and release slot `device` (1-3), or all three for 0, and the
 *  device lists. 1 done; 0 for an index outside 0-3 (the device lists are
 *  released all the same). Call UnInitDll(0) before the program ends. */
ZQ_API int ZQ_CALL UnInitDll(int device);
/** Graph state: ZQ_STATUS_NO_GRAPH (-1: slot not bound, or bad index),
 *  ZQ_STATUS_STOPPED (0), ZQ_STATUS_PAUSED (1), ZQ_STATUS_RUNNING (2).
 *  When the platform's state query fails the result is 0 (stopped). */
ZQ_API int ZQ_CALL GetVideoStatus(int device);
/** Drain the slot's graph events: ZQ_EVENT_ERROR_ABORT (3) streaming error,
 *  ZQ_EVENT_DEVICE_LOST (31) camera lost (the last of these two kinds in the
 *  queue decides), 0 otherwise, without a preview or for a bad index. The
 *  SDK does not react by itself: stop or release the slot, or try
 *  RestoreVideo later. While events are pending the preview window receives
 *  an X ClientMessage whose message_type is the atom ZQ_GRAPHNOTIFY_ATOM
 *  ("ZQSCAN_GRAPHNOTIFY"), data.l[0] = ZQ_WM_GRAPHNOTIFY (0x0404), data.l[2]
 *  the code; without a window, poll GetVEvent. */
ZQ_API int ZQ_CALL GetVEvent(int device);
/** Copy "Ver3.4 2018-12" (ZQ_LIBINFO_BYTES = 15 bytes with its terminator)
 *  into buffer; returns 0 (also for a null buffer, which is left alone). */
ZQ_API int ZQ_CALL GetLibInfo(char *buffer);
/** Switch the diagnostic report on (nonzero) or off (the state after loading);
 *  returns 1 if now on, else 0. Process-wide. */
ZQ_API int ZQ_CALL ShowErrorBox(int on);
/** [guarded] Folder for the PDF page pictures (no trailing slash; a copy is
 *  kept). Returns 0 in every case. See GetPicturePDF. */
ZQ_API int ZQ_CALL SetTempDir(const char *folder);
/** "vid=XXXXpid=YYYY" (four lowercase hex digits each) of the camera slot
 *  `device` was last bound to, kept after UnInitDll; "vid=pid=" before any
 *  binding; "" for a bad index. The text belongs to the SDK: do not free it;
 *  valid until this thread's next GetPid call. */
ZQ_API const char *ZQ_CALL GetPid(int device);
/** Show the test message box "TestDll"; returns 0 once closed.
 *  Exported as _TestDll: GNU ld reads '@' in a symbol name as a version. */
ZQ_API int ZQ_CALL _TestDll(void);

/* ---- preview ---------------------------------------------------------- */

/** Build the bound slot's preview into `window` (an X window id, or 0 for
 *  none) and run it. `reserved`: pass 0. Once per binding; after a
 *  recording it brings the preview back. 1 running; 0 for a slot not bound,
 *  a bad index, or a preview that could not be built (reason in the report).
 *  The picture fills the largest 4:3 box that fits the window, centred
 *  across, at its top (SetPosi places it elsewhere). Frames flow from here on (stills, face overlay). */
ZQ_API int ZQ_CALL BeginVideo(int device, ZQ_HWND window, int reserved);
/** [guarded] Stop the slot's graph (1 also without a graph); the preview stays
 *  built and the camera is released until RestoreVideo. */
ZQ_API int ZQ_CALL StopVideo(int device);
/** Pause the slot's graph: the picture freezes. 1 paused; 0 without a graph. */
ZQ_API int ZQ_CALL PauseVideo(int device);
/** Resume a paused preview, or rebuild it into `window` and run it (stopped or
 *  running slot). `reserved`: pass 0.
 *  0 when the preview runs again or could not be rebuilt; 1 for a device index
 *  outside 1-3 or when the graph could not be run. Tell success by
 *  GetVideoStatus(device) == ZQ_STATUS_RUNNING. */
ZQ_API int ZQ_CALL RestoreVideo(int device, ZQ_HWND window, int reserved);

/* ---- frame grabber and preview drawing --------------------------------- */

/** Draw an image file (BMP, JPEG, PNG, TIFF; the content decides) at its own
 *  size centred in a width x height area of `dc`; what does not fit is cut.
 *  1 also when the file cannot be read (nothing is drawn). */
ZQ_API int ZQ_CALL DrawImageForPreview(ZQ_HDC dc, const char *path, int width, int height);
/** [guarded] Preview rotation, numbered differently from GetTurn and the
 *  still rotations: 0 none, 1 half turn, 2 quarter left, 3 quarter right.
 *  1 for turn 0-3 (whatever the device), 0 otherwise. A quarter turn of a
 *  running preview rebuilds it with the swapped size; set before BeginVideo
 *  it applies when the preview is built. */
ZQ_API int ZQ_CALL SetTurn(int device, int turn);
/** [guarded] Rotation code: 0 none, 1 quarter left, 2 quarter right, 3 half turn
 *  (the ZQ_ROTATE_* numbering). 0 also for a bad index or while recording. */
ZQ_API int ZQ_CALL GetTurn(int device);

/* ---- formats and parameters ------------------------------------------- */

/** [guarded] Capture-format dialog, then rebuild and run the preview.
 *  The dialogs are Qt dialogs of the plugin libZQscan_dialogs.so beside the
 *  library; they need the host's Qt application or a display. Without them
 *  no dialog shows and the preview is rebuilt all the same (result 1). */
ZQ_API int ZQ_CALL FormatDlgForPreview(int device);
/** Camera-property dialog (brightness, contrast, exposure ...); changes apply
 *  at once, Cancel restores. 0 without camera, controls or display. */
ZQ_API int ZQ_CALL PropertyDlgForPreview(int device);
/** List the camera's capture formats; the buffer receives the text of the
 *  first subtype offered, e.g. "YUY2:640*480 320*240 " (each size followed by
 *  a blank). The caller provides ZQ_VCAPS_BUFFER_SIZE bytes; the SDK never
 *  writes more (terminator included): a longer text is cut after the last
 *  whole size that fits. Works on a bound slot (InitDll), with or without
 *  preview. 1 listed (the buffer is left alone when the camera offers
 *  nothing, or for a null buffer); 0 for a slot not bound or a camera that
 *  cannot be asked. */
#define ZQ_VCAPS_BUFFER_SIZE 4096
ZQ_API int ZQ_CALL GetVCaps(int device, char *buffer);
/** [guarded] Choose the capture size, one of those GetVCaps lists (e.g. 1280,
 *  720). Call it on a bound slot after BeginVideo: a different size stops,
 *  rebuilds and runs the preview at that size. 1 done (also when the size is
 *  already set); 0 without a graph or when the camera refuses the size. */
ZQ_API int ZQ_CALL SetVFormat(int device, int width, int height);
/** [guarded] Capture preference for the next preview build: 1 MJPG, 0 YUY2, -1 keep. */
ZQ_API int ZQ_CALL SetMJPG(int device, int mjpg);
/** [guarded] ZQ_VPARAM_WIDTH (1): frame width, ZQ_VPARAM_HEIGHT (2): frame height
 *  (of the last preview build, 0 before it), ZQ_VPARAM_ROTATION (3): rotation
 *  (1 none, 3 quarter left, 2 quarter right, 4 half turn); else 0. */
ZQ_API int ZQ_CALL GetVParam(int device, int kind);
/** [guarded] Preset region (x1, y1, x2, y2) in the coordinates of the picture
 *  as shown, drawn into the preview; an empty rectangle clears it. A device
 *  index outside 1-3 means device 1. */
ZQ_API int ZQ_CALL SetPrest(int device, int x1, int y1, int x2, int y2);
/** [guarded] Place the picture at (left, top), width x height pixels, inside
 *  the preview window, now and at the next preview build (there only when
 *  all four are nonzero, and the picture keeps 4:3 inside that area;
 *  otherwise the 4:3 box of the whole window). 1 when moved now; 0 when the
 *  slot has no preview built (the place is kept all the same) or for a bad
 *  index. */
ZQ_API int ZQ_CALL SetPosi(int device, int left, int top, int width, int height);

/* ---- still capture ----------------------------------------------------- */

/** [guarded] Save the current frame of device 1-3 to fileName; the ending
 *  (case-insensitive, no dot needed) chooses the format: pdf (a one-page
 *  PDF of a JPEG), wbmp, bmp, gif, jpg/jpeg, png, mng/jng, ico, tif/tiff,
 *  tga, pcx, j2k/jp2, j2c/jpc, pgx, pnm/pgm/ppm, ras; any other ending (and
 *  wmf/emf, which have no writer) keeps the uncompressed 24-bit BMP.
 *  colourMode: ZQ_COLOUR_* (0 black and white, 1 grey, other colour).
 *  quality: JPEG quality 1-100 (JPEG, and TIFF with JPEG compression).
 *  rotation: ZQ_ROTATE_* (1 quarter turn left, 2 right, 3 half turn, other
 *  none), after the preview's own rotation. resolution: dpi stored in the
 *  file (e.g. 200; a PDF page is the picture's size at this resolution).
 *  Enhancement (background whitening, then contrast and brightness) runs
 *  only when whitenLevel != -1, contrast != -1.0 and brightness != -1
 *  (ZQ_ENHANCE_OFF switches it off): whitenLevel 0-255 is the grey level the
 *  paper is brought to (255 white); each byte v becomes
 *  v * contrast + brightness - (contrast - 1) * 127, clamped to 0-255
 *  (contrast 1.0 and brightness 0 leave it).
 *  Crop modes (SetMode/setAutoCrop/SetPrest): 1-2 preset rectangle, 3-4 the
 *  detected document box, 5-6 one extra file per detected box, named
 *  base_0.ext, base_1.ext ... (not turned by `rotation`).
 *  Every file is written whole beside its name and then renamed over it: a
 *  failure never leaves a partial file, and a symbolic link at the name is
 *  replaced, not followed. The JPEG quality, TIFF compression and resolution
 *  asked for hold for every file written.
 *  1 when the file was written; 0 for a device other than 1-3, a preview
 *  that is not running or paused, no frame yet, or a file that cannot be
 *  written. */
ZQ_API int ZQ_CALL GetPicture(int device, const char *fileName, int colourMode, int quality,
                              int rotation, int resolution, int whitenLevel, float contrast,
                              int brightness);
/** [guarded] Encode the current frame as JPEG into buffer (device 2 or 3,
 *  any other value device 1). *size: capacity in, length out. Arguments as
 *  GetPicture's, in another order; reserved1/2: pass 0.
 *  The buffer must hold the frame as a BMP file, ZQ_PICTURE_MEM_BYTES(width,
 *  height) with the frame size from GetVParam:
 *    54 + height * (width * 3 rounded up to a multiple of 4) bytes,
 *  e.g. 921,654 for 640 x 480 and 6,220,854 for 1920 x 1080. A smaller
 *  capacity returns 0 and nothing is written. The frame's bitmap is staged
 *  in the buffer first: when the preview is not running or paused the call
 *  returns 0 with the bitmap in the buffer and its length in *size; when
 *  the JPEG cannot be made (or would not fit) it returns 1 with the bitmap.
 *  Nothing is ever written past the capacity; the bytes after the result
 *  up to the capacity are left zero or bitmap.
 *  Crop: mode 1-2 the preset rectangle, 3-4 the detected document box, 5-6
 *  the first detected box when SetMode's last argument was 1. */
ZQ_API int ZQ_CALL GetPictureMem(int device, unsigned char *buffer, int *size, int quality,
                                 int colourMode, int resolution, int rotation, int reserved1,
                                 int reserved2, int whitenLevel, float contrast, int brightness);
/** [guarded] Automatic document cropping on (nonzero: crop mode 3, the
 *  detected page, deskewed) or off (crop mode 0). SetMode's other settings
 *  are kept. 1 for device 1-3, 0 otherwise. */
ZQ_API int ZQ_CALL setAutoCrop(int device, int on);
/** [guarded] Crop mode `kind` (ZQ_CROP_*: 0 none, 1-2 preset rectangle, 3-4
 *  the detected page, 5-6 every detected box) for the stills of the device.
 *  a3-a6: for kind 6 only, four numbers handed to the analysis engine's box
 *  drawing (pass 0 otherwise). a7: for kinds 5 and 6, 1 makes GetPictureMem
 *  cut to the first detected box (pass 0 otherwise). 1 set; 0 for a bad
 *  device or kind (the crop mode is then 0). */
ZQ_API int ZQ_CALL SetMode(int device, int kind, int a3, int a4, int a5, int a6, int a7);

/* ---- PDF --------------------------------------------------------------- */

/** [guarded] Start collecting PDF pages: empties the page list and numbers
 *  the next page file 0. Returns 1. */
ZQ_API int ZQ_CALL BeginPDF(void);
/** [guarded] Capture a page (a colour JPEG) to <folder>/pdf<N>.jpg and add it
 *  to the page list; 1 when the page file was written. <folder> is the one
 *  given to SetTempDir (it must exist), else a private folder (0700) made
 *  once per process under $XDG_RUNTIME_DIR, or the system temporary folder.
 *  Arguments as GetPicture's; pages are in colour and the crop mode applies.
 *  nameOut receives the page file's name: it needs room for the folder plus
 *  19 bytes ("/pdf", up to 10 digits, ".jpg", terminating zero), and the SDK
 *  never writes more than that. Without SetTempDir allow
 *  ZQ_PDF_PAGE_NAME_BYTES (4096 + 19). The page counter advances even when
 *  the capture fails (no frame yet right after BeginVideo: try again). */
ZQ_API int ZQ_CALL GetPicturePDF(int device, char *nameOut, int quality, int rotation,
                                 int resolution, int whitenLevel, float contrast, int brightness);
/** Drop the n-th page from the end (1 = the last), 0 = all; n larger than
 *  the list: nothing. Page files stay on disk. Returns 0. */
ZQ_API int ZQ_CALL DelPicturePDF(unsigned int n);
/** [guarded] Write the collected pages into a PDF file, one page per
 *  picture, each page the picture's size at the resolution stored in the
 *  JPEG (72 dpi when none). The JPEGs are embedded as they are. Returns 1
 *  when the document was written, 0 when it could not be (no page left,
 *  folder missing, disk full...). A page file that cannot be read or is not
 *  a JPEG is left out, the others are written, and the diagnostic report
 *  names it. The document is written beside fileName and renamed over it
 *  when complete, so a failure never leaves a truncated PDF or destroys an
 *  earlier file of that name. The page list is kept (write it again or call
 *  BeginPDF); the page numbering starts again at 0. */
ZQ_API int ZQ_CALL EndPDF(const char *fileName);

/* ---- video recording ---------------------------------------------------- */

/** [guarded] Record slot `device` into an AVI file: H.264 video at width x
 *  height (a size GetVCaps lists; the camera is set to it), with the slot's
 *  first microphone when there is one, while its picture shows in `window`
 *  (0: nothing shown). The slot must be bound (InitDll); its preview graph is
 *  replaced by the recording graph, so its frames no longer reach stills or
 *  the face engine until the preview is back. One recording at a time in the
 *  process: while it runs every [guarded] call answers 0, another
 *  BeginRecordVideo included. The data goes to temp.avi in the file's folder
 *  until the stop (the folder must be writable); an existing file of the
 *  final name is deleted at the start.
 *  1 started; 0 failed (bad index, empty name, a name longer than PATH_MAX,
 *  no camera; reason in the report); ZQ_RECORD_NO_ENCODER (-1) no H.264
 *  encoder installed (ZQSCAN_H264_ENCODER picks one by GStreamer element
 *  name). */
ZQ_API int ZQ_CALL BeginRecordVideo(int device, ZQ_HWND window, const char *fileName,
                                    int width, int height);
/** Pause or resume the recording of this slot (the file's time stops while
 *  paused): 1 done; 0 when this slot does not record (reported). */
ZQ_API int ZQ_CALL PauseRecordVideo(int device);
/** Finish the recording of this slot and move it to its file: 1 done; 0 when this slot
 *  does not record (reported), or when the move failed (the finished recording then
 *  stays in temp.avi). Afterwards the [guarded] calls work again.
 *  BeginVideo or RestoreVideo brings the normal preview back afterwards. */
ZQ_API int ZQ_CALL StopRecordVideo(int device);

/* ---- ID card reader ---------------------------------------------------- */

/** Load and bind the reader libraries: libsdtapi.so (port and card access) and
 *  libWltRS.so (photo decoder), from the SDK's own folder first, then by bare
 *  name (the loader's search path). 1 when both are loaded and bound; a second
 *  call after a successful one loads nothing again. 1 says nothing about a
 *  reader being attached: with no reader (virtual reader: SDTAPI_READER_DIR
 *  unset or missing) ZQRCInit still answers 1 and every ZQRCGetMsg answers 0;
 *  ZQRCGetPortState then tells a missing reader from an empty one.
 *  0 when a library cannot be loaded, after a message box naming it
 *  ("加载libsdtapi.so失败！" or "加载libWltRS.so失败！"; shown whether or not
 *  ShowErrorBox is on). Call once before the other three. */
ZQ_API int ZQ_CALL ZQRCInit(void);
/** Read the card on the reader into the caller's blocks: text
 *  (ZQ_CARD_TEXT_BYTES = 256, layout ZQ_CARD_*_OFFSET/LENGTH, UCS-2LE),
 *  photo (ZQ_CARD_PHOTO_BYTES = 1024, the reader's compressed photo: save
 *  all of it as a .wlt file for ZQRCGetBmp) and fingerprint
 *  (ZQ_CARD_FINGERPRINT_BYTES = 1024); each length receives the bytes the
 *  reader wrote. Every pointer must be valid (a null one: 0, reader
 *  untouched). Clear the blocks before each call: a read may leave the
 *  rest of a block as it was. Opens the reader's port, finds, selects and
 *  reads the card, closes the port: one call is one complete read, so poll
 *  it (about once a second) while waiting for a card.
 *  1 a card was read; 0 no card, card taken away during the read, no reader,
 *  or before ZQRCInit / after ZQRCUnit. The virtual reader hands a placed card
 *  out once: the next read answers 0 until a card is placed again. */
ZQ_API int ZQ_CALL ZQRCGetMsg(unsigned char *text, unsigned int *textLength,
                              unsigned char *photo, unsigned int *photoLength,
                              unsigned char *fingerprint, unsigned int *fingerprintLength);
/** The photo step: decode a saved photo block (`wltFile`, e.g. "<dir>/zp.wlt",
 *  holding the 1024 bytes of ZQRCGetMsg's photo block) into a 24-bit BMP of
 *  102 x 126 pixels beside it: same name, extension .bmp ("<dir>/zp.bmp"),
 *  owner-only (0600), replacing an earlier file. `selector` names the
 *  reader's interface kind on readers that have several: pass
 *  ZQ_CARD_PHOTO_SELECTOR (1). Returns the decoder's result unchanged:
 *  ZQ_BMP_DONE (1) decoded; the bundled decoder's failures are ZQ_BMP_NO_FILE,
 *  ZQ_BMP_NOT_OURS, ZQ_BMP_CORRUPT, ZQ_BMP_NOT_WRITTEN (-1..-4). 0 before
 *  ZQRCInit or after ZQRCUnit. Keep the file (the face comparison reads it)
 *  until its identification has reported its final result. */
ZQ_API int ZQ_CALL ZQRCGetBmp(const char *wltFile, int selector);
/** Release the reader libraries (after this the other three answer 0 until the
 *  next ZQRCInit); always 1. */
ZQ_API int ZQ_CALL ZQRCUnit(void);
/** Optional (older SDKs lack it: resolve it at run time). The reader's port at
 *  the last ZQRCGetMsg: 1 opened, 0 could not be opened (no reader answers,
 *  e.g. unplugged), -1 no read since ZQRCInit. */
ZQ_API int ZQ_CALL ZQRCGetPortState(void);

/* ---- face identification ------------------------------------------------ */

/** Start the face engine (libDIImageMgr.so beside the SDK, its weights in
 *  models/ beside it). `option` is handed to the engine unchanged (pass 2;
 *  the bundled engine ignores it). Returns the engine's code: ZQ_FACE_READY
 *  (1); ZQ_FACE_LIVENESS_FAILED (-4, -5): comparison works, liveness cannot
 *  run; 0 or -1 the face detector, -2 or -3 the landmark or descriptor
 *  networks could not start (weights missing or damaged). Test with
 *  ZQ_FACE_ENGINE_USABLE(result). Also 0 when the engine library cannot be
 *  loaded: the other face calls then keep answering 0 and a later ZQFICreate
 *  tries again. A second call keeps the engine and answers for it. The
 *  first call loads the networks and runs them once, so the first card does
 *  not wait for that. */
ZQ_API int ZQ_CALL ZQFICreate(int option);
/** Face overlay on for a slot (2 or 3; any other value means 1): every frame of
 *  the slot's running preview goes to the face engine, which is how it sees
 *  the live face. `param1`: nonzero draws the face boxes into the picture;
 *  `param2`: the stream the slot feeds, ZQ_FACE_STREAM_COLOUR (0) or
 *  ZQ_FACE_STREAM_INFRARED (1). The counter program uses (2, 1, 0) and
 *  (3, 1, 1). 1 done; 0 before ZQFICreate (the overlay stays off). The switch
 *  belongs to the slot and outlives its preview and ZQFIRelease. */
ZQ_API int ZQ_CALL ZQFIDetectFace(int device, int param1, int param2);
/** Face overlay off for a slot (the parameters are kept). 1; 0 before ZQFICreate. */
ZQ_API int ZQ_CALL ZQFIStopDetectFace(int device);
/** Compare the live face with a card photo on the engine's thread; returns
 *  at once. The engine reports through `callback` (see
 *  ZQ_IdentifyResultCallback; required).
 *  cardPhoto: image file of the holder's photo (the BMP of ZQRCGetBmp; any
 *    format the engine decodes, a regular file of at most 32 MB).
 *  threshold: 0..1 on the caller's scale; the SDK maps it onto the engine's
 *    (below 0.7: x 0.7857143; from 0.7: 0.55 + (t - 0.7) x 1.4999999, so 0.7
 *    gives 0.55 and 1 gives 1). 0.70 is the recommended value.
 *  option: handed to the engine unchanged (pass 0).
 *  livenessMode: ZQ_LIVENESS_NONE (0), _BOTH (1), _COLOUR (2), _INFRARED (3).
 *    Colour liveness needs the face slot's overlay on, infrared liveness also
 *    slot 3's (ZQFIDetectFace(3, 1, ZQ_FACE_STREAM_INFRARED)) with its preview
 *    running. Any other value is refused: 0, and the reason goes to the
 *    diagnostic report.
 *  timeoutSeconds: when no pass has come by then, the final report fails (-1)
 *    with the last result.
 *  livePhotoPath: where the live face picture is written (JPEG whatever the
 *    name, owner-only, through a temporary file renamed over the name; a
 *    link in place of its folder is refused); before the final report.
 *  Passes (1) as soon as a live face reaches the threshold and every enabled
 *  liveness check has passed. Live faces count only from frames that arrive
 *  after the start: ZQFIDetectFace on a running preview must come first, or
 *  the comparison fails at the time-out with ZQ_CODE_LIVE_FACE_NOT_FOUND.
 *  Result: 1 started; 0 before ZQFICreate, engine not usable, no callback, a
 *  bad liveness mode, or an identification already running (it goes on; one
 *  at a time per process). */
ZQ_API int ZQ_CALL ZQFIStartIdentifyThread(const char *cardPhoto, float threshold, int option,
                                           int livenessMode, int timeoutSeconds,
                                           const char *livePhotoPath,
                                           ZQ_IdentifyResultCallback callback);
/** The engine's photo comparison, arguments passed through; the bundled engine
 *  does not support it and answers 0 (also 0 before ZQFICreate). */
ZQ_API int ZQ_CALL ZQFIPhotoCompare(int a1, int a2, int a3, int a4);
/** Release the face engine. A running identification ends first with its one
 *  final report (-1). Call ZQFIStopDetectFace for your slots before it (the
 *  switches stay as they are). 1 released; 0 when there is nothing to release.
 *  Not from the result callback. */
ZQ_API int ZQ_CALL ZQFIRelease(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQSCAN_H */
