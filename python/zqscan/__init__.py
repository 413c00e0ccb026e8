"""ZQScan over ctypes: cameras, the ID card reader and the face engine.

    import zqscan
    with zqscan.CardReader() as reader, zqscan.FaceEngine() as engine, \\
         zqscan.Camera(zqscan.FACE) as camera:
        engine.watch(zqscan.FACE)
        card = reader.read(timeout=10)
        verdict = engine.verify(reader.save_photo(card, folder), timeout=10)

Failures raise ZQScanError subclasses carrying the call, its result and its
meaning; show_errors(True) adds the SDK's own reasons to its log and stderr.
zqscan.lib is the library with every export typed, for what is not wrapped."""
import ctypes

from ._native import lib
from .camera import BLACK_WHITE, COLOUR, DOCUMENT, FACE, GREY, INFRARED, Camera
from .card import Card, CardReader, CardText, decode_text
from .errors import CameraError, CardReaderError, FaceError, IdentifyError, ZQScanError
from .face import (CHECK_OFF, FAILED, LIVENESS_BOTH, LIVENESS_COLOUR, LIVENESS_INFRARED, LIVENESS_NONE, PASSED,
                   RUNNING, FaceEngine, Report)


def version():
    buffer = ctypes.create_string_buffer(16)
    lib.GetLibInfo(buffer)
    return buffer.value.decode()


def show_errors(on=True):
    """The SDK's diagnostic report: its reasons to its log file and standard error."""
    lib.ShowErrorBox(int(on))
