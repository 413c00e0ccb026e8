/* libDIImageMgr.so: the image analysis engine that the camera SDK binds at run
 * time. Frames are 24-bit, blue-green-red, bottom-up rows padded to 4 bytes;
 * rotation codes 0 none, 1 quarter turn left (counter-clockwise), 2 quarter
 * turn right, 3 half turn. Drawing calls draw into the frame and leave in
 * `dst` the picture turned by the rotation code (quarter turns in the swapped
 * size, rows padded for the new width). A frame whose two layouts do not fit
 * in `size` bytes, or whose bit depth is not 24, is refused: result 0 and
 * nothing written. */
#ifndef DI_IMAGE_MGR_H
#define DI_IMAGE_MGR_H

#ifdef __cplusplus
extern "C" {
#endif

#define DI_API __attribute__((visibility("default")))

typedef void (*IdentifyResultCallback)(float similarity, float colourLiveness, float infraredLiveness, int state);

/* Counted start and stop of a binding; every binding of the process shares one
 * engine. DIInit returns 1; DIUnit returns 1 and, after the last binding, forgets
 * the detected document boxes. */
DI_API int DIInit(void);
DI_API int DIUnit(void);

/* Preview drawing. selector 1: find the document and draw its box; 3: draw the
 * preset region (x from a to b, y from c to d counted from the bottom of the
 * shown picture); any other value: draw nothing. *result (when given) receives
 * the number of boxes found. Returns 1, or 0 for a refused frame. */
DI_API int DIImageProc3(unsigned char *src, int size, int bits, int width, int height, unsigned char *dst,
                        int *result, int selector, int rotation, int a, int b, int c, int d, int thickness);
/* Finds up to 10 documents, draws them. `flag` is not used. Returns the number
 * of boxes, or 0 for a refused frame. */
DI_API int DIImageProcMultiBox(unsigned char *frame, int size, int width, int height, int flag, int rotation,
                               int thickness);
/* As DIImageProcMultiBox, and draws the box (left, top, right, bottom) in
 * pixels of the shown picture when it is not empty. */
DI_API int DIImageProcFaceBox(unsigned char *frame, int size, int width, int height, int flag, int rotation,
                              int thickness, int left, int top, int right, int bottom);

/* The document box of the newest preview frames, in pixels of the shown picture
 * (origin top-left), corners clockwise from the top-left one, skew in degrees
 * (-45..45, the counter-clockwise turn that straightens the page). No box: all
 * zero, result 0; a box: every coordinate at least 1, result 1. */
DI_API int DIImageGetPoint(int *x1, int *y1, int *x2, int *y2, int *x3, int *y3, int *x4, int *y4,
                           double *angle);
/* Up to min(maxBoxes, 10) boxes: box i has corners (xs[4i+k], ys[4i+k]) and
 * angles[i] in radians. Returns the number of boxes. */
DI_API int DIImageGetPointMultiBox(int *xs, int *ys, double *angles, int maxBoxes);
/* Resolved by the SDK, never called: not supported, read no argument, return 0. */
DI_API int DIImageGetPointFromFile(void);
DI_API int ImageProc(void);

/* Face engine. FIEFCreate loads the models (the argument is recorded, not
 * interpreted) and returns: 1 ready with liveness; 0 face detector model cannot
 * be loaded; -1 detector network fails; -2 landmark or descriptor model cannot
 * be loaded; -3 their networks fail; -4 comparison ready, liveness not
 * available; -5 liveness models unusable. A second call returns the code of
 * the running engine. */
DI_API int FIEFCreate(int arg);
/* Draws the newest face boxes into the frame (when param1 is non-zero), turns
 * it, and hands a copy to face detection when the stream's pace asks for one;
 * detection keeps the recent frames and faces of stream `param2` (0 colour,
 * 1 infrared). Pace: while an identification runs every frame the detector
 * can take (infrared only when its liveness check is on); at rest a colour
 * stream about 5 times a second and infrared not at all (no boxes on it).
 * *result (when given): faces drawn. Before FIEFCreate (or after FIEFRelease)
 * the frame is only turned. Returns 1, or 0 for a refused frame. */
DI_API int FIEFDrawFacePos(unsigned char *src, int size, int bits, int width, int height, unsigned char *dst,
                           int *result, int rotation, int thickness, int param1, int param2);
/* Compares the card photo's face with the live colour faces (stream 0 of
 * FIEFDrawFacePos) on the engine's identification worker (one thread from
 * FIEFCreate to FIEFRelease). Returns 1 when the thread started;
 * 0 (nothing started, no callback) before FIEFCreate or after FIEFRelease,
 * when the engine cannot compare, without a callback, or while another
 * identification runs (that one goes on undisturbed).
 * The thread reports through `callback` (similarity, colour liveness,
 * infrared liveness, state): state 0 any number of times (at most every
 * 200 ms) while attempts fail, then exactly once 1 (similarity >= threshold
 * and the enabled liveness checks passed) or -1 (the card photo failed:
 * -10001 unloadable, -10002 no face, -10003 no features; or `timeout` seconds
 * passed: the last result, -20001 no live face, -20002 live face without
 * features, or the similarity). Similarity is 1 - (0.45 / 0.46) x descriptor
 * distance, clamped to 0..1. Before the final report the best live face (a portrait
 * around it, or the newest frame when no face was seen; nothing when no frame
 * came) is written as JPEG to `livePhotoPath` (empty or null: not written),
 * owner-only, through a temporary file renamed over the name; a link or FIFO
 * at the name is replaced, a link in place of its folder refused.
 * Liveness: mode 1 both checks, 2 colour, 3 infrared, other values none; a
 * check that is off reads -1; one that is on reads 0..1 (0 until it can be
 * measured) or the code of a failure, and the identification passes only when
 * every check that is on has passed. `arg` is not used. Only frames detected after
 * the start count. A new identification can start once the final report has
 * returned. */
DI_API int FIEFStartIdentifyThread(const char *cardPhoto, float threshold, int arg, int livenessMode, int timeout,
                                   const char *livePhotoPath, IdentifyResultCallback callback);
/* Not supported (the caller never uses it): returns 0. */
DI_API int FIEFPhotoCompare(int a, int b, int c, int d);
/* Ends a running identification first (its one final report, failed with the
 * last result, comes before this returns, so nothing calls back afterwards),
 * then stops face detection and frees the models; returns 1. */
DI_API int FIEFRelease(void);

#ifdef __cplusplus
}
#endif

#endif
