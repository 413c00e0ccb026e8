/*
 * ZQScan camera SDK: a flat C interface to up to three USB cameras of a
 * document-camera unit (device 1 the document camera, 2 the colour face
 * camera, 3 the infrared face camera), with still capture, PDF, video
 * recording, camera settings, an ID card reader bridge and face comparison.
 *
 * Conventions
 *  - Results are int: 1 done, 0 refused or failed, unless an entry says
 *    otherwise. Reasons never travel in results; they go to the diagnostic
 *    report, switched on by ShowErrorBox (log file and message box).
 *  - The first argument of every per-camera call is the device index 1, 2 or
 *    3; any other value fails without effect unless an entry says otherwise.
 *  - Texts are 8-bit GBK texts; file names are UTF-8 (the system code page).
 *  - Buffers belong to the caller; the SDK never allocates memory for it.
 *  - Threads: every call may be made from any thread, and calls from
 *    several threads at once are safe. Camera, preview and settings calls
 *    take turns on one process-wide lock (a call waits while another runs;
 *    a call made again on the same thread, e.g. from a dialog's event loop,
 *    does not wait). The card reader calls take turns among themselves, and
 *    so do ZQFICreate and ZQFIRelease; ZQFIRelease waits for the face calls
 *    already running on the engine and makes later ones answer 0.
 *  - Callbacks: the identification result callback runs on the engine's
 *    thread and may call any entry except ZQFICreate and ZQFIRelease (it
 *    waits its turn like any caller). The SDK's own frame path takes no
 *    caller-visible lock, so a call that stops a stream never waits on it.
 *  - GetPid's text belongs to the calling thread: it stays valid until that
 *    thread calls GetPid again.
 *  - A window is an X11 window id (0 = no window: frames still flow, nothing
 *    is shown); a device context is an X11 drawable of the default display.
 *  - While a video recording runs, calls marked [guarded] refuse with 0.
 *  - Diagnostic log: the file named by ZQSCAN_LOG_FILE, by default zq.log in
 *    the folder zqscan (mode 0700) of $XDG_RUNTIME_DIR, else of the user's
 *    cache folder ($XDG_CACHE_HOME or ~/.cache); appended, mode 0600, never
 *    through a symbolic link, a FIFO or a device, never into a file of
 *    another user.
 *  - Message boxes from the SDK: a Qt box when the host runs a Qt
 *    application, otherwise a line on standard error.
 *
 * Build with: pkg-config --cflags --libs zqscan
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

/** Result of a face identification, called on the engine's thread.
 *  similarity, colour and infrared liveness: 0..1, -1 for a check that is off,
 *  or a negative code; state: 0 intermediate, 1 passed (final), -1 failed (final). */
typedef void (*ZQ_IdentifyResultCallback)(float similarity, float colourLiveness,
                                          float infraredLiveness, int state);

/* ---- library frame ---------------------------------------------------- */

/** [guarded] Enumerate cameras, bind slot `device` (1-3) to a camera and create
 *  its capture graph. Slots never share a camera: a slot takes the first
 *  enumerated camera that no other bound slot holds. */
ZQ_API int ZQ_CALL InitDll(int device);
/** [guarded] As InitDll for the face cameras; only devices 2 and 3. */
ZQ_API int ZQ_CALL InitDllForFI(int device);
/** [guarded] Release slot `device` (0 = all three) and the device lists.
 *  1 done; 0 for an index outside 0-3 (the device lists are released all the same). */
ZQ_API int ZQ_CALL UnInitDll(int device);
/** Graph state: -1 no graph or bad index, 0 stopped, 1 paused, 2 running.
 *  When the platform's state query fails the result is 0 (stopped). */
ZQ_API int ZQ_CALL GetVideoStatus(int device);
/** Drain the slot's graph events: 3 streaming error, 31 camera lost (the last
 *  of these in the queue decides), 0 otherwise or without a preview. While
 *  events are pending the preview window receives a ClientMessage whose
 *  message_type is the atom "ZQSCAN_GRAPHNOTIFY" and data.l[0] = 0x0404. */
ZQ_API int ZQ_CALL GetVEvent(int device);
/** Copy "Ver3.4 2018-12" (15 bytes with its terminator) into buffer; returns 0. */
ZQ_API int ZQ_CALL GetLibInfo(char *buffer);
/** Switch the diagnostic report on (nonzero) or off; returns 1 if now on. */
ZQ_API int ZQ_CALL ShowErrorBox(int on);
/** [guarded] Folder for the PDF page pictures (no trailing slash); returns 0. */
ZQ_API int ZQ_CALL SetTempDir(const char *folder);
/** "vid=XXXXpid=YYYY" of the slot's last bound camera; valid until this
 *  thread's next GetPid call. */
ZQ_API const char *ZQ_CALL GetPid(int device);
/** Show the test message box "TestDll"; returns 0 once closed.
 *  Exported as _TestDll: GNU ld reads '@' in a symbol name as a version. */
ZQ_API int ZQ_CALL _TestDll(void);

/* ---- preview ---------------------------------------------------------- */

/** Build the slot's preview into `window` and run it. Once per binding. */
ZQ_API int ZQ_CALL BeginVideo(int device, ZQ_HWND window, int reserved);
/** [guarded] Stop the slot's graph (1 also without a graph); the preview stays built. */
ZQ_API int ZQ_CALL StopVideo(int device);
/** Pause the slot's graph. */
ZQ_API int ZQ_CALL PauseVideo(int device);
/** Resume a paused preview, or rebuild it into `window` and run it.
 *  0 when the preview runs again or could not be rebuilt; 1 for a device index
 *  outside 1-3 or when the graph could not be run. */
ZQ_API int ZQ_CALL RestoreVideo(int device, ZQ_HWND window, int reserved);

/* ---- frame grabber and preview drawing --------------------------------- */

/** Draw an image file (BMP, JPEG, PNG, TIFF; the content decides) at its own
 *  size centred in a width x height area of `dc`; what does not fit is cut.
 *  1 also when the file cannot be read (nothing is drawn). */
ZQ_API int ZQ_CALL DrawImageForPreview(ZQ_HDC dc, const char *path, int width, int height);
/** [guarded] Preview rotation: 0 none, 1 half turn, 2 quarter left, 3 quarter right.
 *  1 for turn 0-3 (whatever the device), 0 otherwise. A quarter turn of a
 *  running preview rebuilds it with the swapped size; set before BeginVideo
 *  it applies when the preview is built. */
ZQ_API int ZQ_CALL SetTurn(int device, int turn);
/** [guarded] Rotation code: 0 none, 1 quarter left, 2 quarter right, 3 half turn. */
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
 *  whole size that fits. */
#define ZQ_VCAPS_BUFFER_SIZE 4096
ZQ_API int ZQ_CALL GetVCaps(int device, char *buffer);
/** [guarded] Choose the capture size. */
ZQ_API int ZQ_CALL SetVFormat(int device, int width, int height);
/** [guarded] Capture preference for the next preview build: 1 MJPG, 0 YUY2, -1 keep. */
ZQ_API int ZQ_CALL SetMJPG(int device, int mjpg);
/** [guarded] Kind 1: frame width, 2: frame height (of the last preview build),
 *  3: rotation (1 none, 3 quarter left, 2 quarter right, 4 half turn); else 0. */
ZQ_API int ZQ_CALL GetVParam(int device, int kind);
/** [guarded] Preset region (x1, y1, x2, y2) in the coordinates of the picture
 *  as shown, drawn into the preview; an empty rectangle clears it. A device
 *  index outside 1-3 means device 1. */
ZQ_API int ZQ_CALL SetPrest(int device, int x1, int y1, int x2, int y2);
/** [guarded] Place the picture inside the preview window; also kept for the
 *  next preview build. 1 when moved now, 0 without a running preview. */
ZQ_API int ZQ_CALL SetPosi(int device, int left, int top, int width, int height);

/* ---- still capture ----------------------------------------------------- */

/** [guarded] Save the current frame of device 1-3 to fileName; the ending
 *  (case-insensitive, no dot needed) chooses the format: pdf (a one-page
 *  PDF of a JPEG), wbmp, bmp, gif, jpg/jpeg, png, mng/jng, ico, tif/tiff,
 *  tga, pcx, j2k/jp2, j2c/jpc, pgx, pnm/pgm/ppm, ras; any other ending (and
 *  wmf/emf, which have no writer) keeps the uncompressed 24-bit BMP.
 *  colourMode: 0 black and white, 1 grey, other colour. rotation: 1 quarter
 *  turn left, 2 right, 3 half turn. resolution: dpi stored in the file.
 *  Enhancement (background whitening, then contrast and brightness) runs
 *  only when whitenLevel != -1, contrast != -1.0 and brightness != -1.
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
 *  any other value device 1). *size: capacity in, length out.
 *  The buffer must hold the frame as a BMP file:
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
/** [guarded] Automatic document cropping on or off. */
ZQ_API int ZQ_CALL setAutoCrop(int device, int on);
/** [guarded] Crop mode `kind` (0-6) with its parameters. */
ZQ_API int ZQ_CALL SetMode(int device, int kind, int a3, int a4, int a5, int a6, int a7);

/* ---- PDF --------------------------------------------------------------- */

/** [guarded] Start collecting PDF pages: empties the page list and numbers
 *  the next page file 0. Returns 1. */
ZQ_API int ZQ_CALL BeginPDF(void);
/** [guarded] Capture a page (a colour JPEG) to <folder>/pdf<N>.jpg and add it
 *  to the page list; 1 when the page file was written. <folder> is the one
 *  given to SetTempDir, else a private folder (0700) made once per process
 *  under $XDG_RUNTIME_DIR, or under the system temporary folder.
 *  nameOut receives the page file's name: it needs room for the folder plus
 *  19 bytes ("/pdf", up to 10 digits, ".jpg", terminating zero), and the SDK
 *  never writes more than that. Without SetTempDir allow 4096 + 19 bytes
 *  (PATH_MAX plus the name). The page counter advances even when the
 *  capture fails. */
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

/** [guarded] Record the slot into an AVI file (H.264 at width x height, with the slot's first
 *  audio input) while its preview shows in `window`: 1 started, 0 failed, -1 no H.264 encoder
 *  (ZQSCAN_H264_ENCODER picks one by element name). The data goes to temp.avi in the file's
 *  folder until the stop; an existing file of that name is deleted at the start. */
ZQ_API int ZQ_CALL BeginRecordVideo(int device, ZQ_HWND window, const char *fileName,
                                    int width, int height);
/** Pause or resume the recording of this slot: 1 done, 0 when it does not record. */
ZQ_API int ZQ_CALL PauseRecordVideo(int device);
/** Finish the recording of this slot and move it to its file: 1 done; 0 when it does not
 *  record, or when the move failed (the finished recording then stays in temp.avi).
 *  BeginVideo or RestoreVideo brings the normal preview back afterwards. */
ZQ_API int ZQ_CALL StopRecordVideo(int device);

/* ---- ID card reader ---------------------------------------------------- */

/** Load the reader libraries (libsdtapi.so, libWltRS.so). */
ZQ_API int ZQ_CALL ZQRCInit(void);
/** Read the card on the reader: text (256 bytes), photo (1024), fingerprint blocks. */
ZQ_API int ZQ_CALL ZQRCGetMsg(unsigned char *text, unsigned int *textLength,
                              unsigned char *photo, unsigned int *photoLength,
                              unsigned char *fingerprint, unsigned int *fingerprintLength);
/** Decode a compressed card photo file into a BMP beside it; 1 decoded. */
ZQ_API int ZQ_CALL ZQRCGetBmp(const char *wltFile, int selector);
/** Release the reader libraries; returns 1. */
ZQ_API int ZQ_CALL ZQRCUnit(void);
/** Optional (older SDKs lack it: resolve it at run time). The reader's port at
 *  the last ZQRCGetMsg: 1 opened, 0 could not be opened (no reader answers,
 *  e.g. unplugged), -1 no read since ZQRCInit. */
ZQ_API int ZQ_CALL ZQRCGetPortState(void);

/* ---- face identification ------------------------------------------------ */

/** Start the face engine: 1 ready, -4/-5 ready without liveness, else failed. */
ZQ_API int ZQ_CALL ZQFICreate(int option);
/** Face overlay on for a slot (2 or 3; anything else means 1). */
ZQ_API int ZQ_CALL ZQFIDetectFace(int device, int param1, int param2);
/** Face overlay off. */
ZQ_API int ZQ_CALL ZQFIStopDetectFace(int device);
/** Compare the live face with a card photo on the engine's thread. */
ZQ_API int ZQ_CALL ZQFIStartIdentifyThread(const char *cardPhoto, float threshold, int option,
                                           int livenessMode, int timeoutSeconds,
                                           const char *livePhotoPath,
                                           ZQ_IdentifyResultCallback callback);
/** Photo comparison of the engine; arguments passed through. */
ZQ_API int ZQ_CALL ZQFIPhotoCompare(int a1, int a2, int a3, int a4);
/** Release the face engine; 0 when there is nothing to release. */
ZQ_API int ZQ_CALL ZQFIRelease(void);

#ifdef __cplusplus
}
#endif

#endif /* ZQSCAN_H */
