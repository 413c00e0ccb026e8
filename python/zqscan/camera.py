"""A camera slot: preview, stills, PDF pages."""
import ctypes
import os
import time

from ._native import lib
from .errors import CameraError

DOCUMENT, FACE, INFRARED = 1, 2, 3
BLACK_WHITE, GREY, COLOUR = 0, 1, 2

# Slots bound by a Camera of this process: the SDK expects a slot to be
# released before it is bound again.
_open_slots = set()


class Camera:
    """Slot `device` bound and previewing into `window` (an X window id; 0 shows
    nothing while frames flow) for the life of the object (a context manager)."""

    def __init__(self, device=DOCUMENT, window=0):
        self.device = 0
        if device in _open_slots:
            raise CameraError("InitDll", 0, f"device {device} is already open in this process")
        init = lib.InitDllForFI if device in (FACE, INFRARED) else lib.InitDll
        if init(device) != 1:
            raise CameraError(init.__name__, 0, f"no free camera for device {device}, or its graph failed")
        if lib.BeginVideo(device, window, 0) != 1:
            lib.UnInitDll(device)
            raise CameraError("BeginVideo", 0, "the preview could not be built or run")
        self.device = device
        _open_slots.add(device)

    @property
    def frame_size(self):
        """(width, height) of the frames."""
        return lib.GetVParam(self.device, 1), lib.GetVParam(self.device, 2)  # ZQ_VPARAM_WIDTH, _HEIGHT

    def auto_crop(self, on=True):
        """Cut stills to the page the analysis engine finds, deskewed."""
        lib.setAutoCrop(self.device, int(on))

    def _retry(self, call, wait):
        # The first frames take a moment after BeginVideo: until then a still answers 0.
        deadline = time.monotonic() + wait
        while call() != 1:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def still(self, path, colour=COLOUR, quality=85, rotation=0, dpi=200, wait=5.0):
        """Saves a still (the name's ending chooses the format); returns path."""
        ok = self._retry(lambda: lib.GetPicture(self.device, os.fsencode(path), colour, quality, rotation, dpi,
                                                -1, -1.0, -1), wait)
        if not ok:
            raise CameraError("GetPicture", 0, "no frame, a recording runs, or the file cannot be written")
        return path

    def pdf(self, path, pages=1, quality=85, dpi=150, wait=5.0, page_folder=None):
        """Captures `pages` pages and writes them as one PDF; returns the page files."""
        if page_folder:
            lib.SetTempDir(os.fsencode(page_folder))
        lib.BeginPDF()
        names = []
        for _ in range(pages):
            name = ctypes.create_string_buffer(4096 + 19)
            if not self._retry(lambda: lib.GetPicturePDF(self.device, name, quality, 0, dpi, -1, -1.0, -1), wait):
                raise CameraError("GetPicturePDF", 0, "no frame, a recording runs, or the page cannot be written")
            names.append(os.fsdecode(name.value))
        if lib.EndPDF(os.fsencode(path)) != 1:
            raise CameraError("EndPDF", 0, "the PDF could not be written")
        return names

    def close(self):
        if self.device:
            lib.UnInitDll(self.device)
            _open_slots.discard(self.device)
            self.device = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
