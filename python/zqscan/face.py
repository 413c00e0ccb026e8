"""The face engine: overlay on a camera slot, comparison with a card photo.

The engine reports on a thread of its own; the callback here only puts each
report into a queue, and identify() hands them out on the caller's thread."""
import collections
import queue

from ._native import IDENTIFY_CALLBACK, lib
from .errors import FACE_CREATE, IDENTIFY, FaceError, IdentifyError, identify_code

LIVENESS_NONE, LIVENESS_BOTH, LIVENESS_COLOUR, LIVENESS_INFRARED = 0, 1, 2, 3
RUNNING, PASSED, FAILED = 0, 1, -1
CHECK_OFF = -1.0

Report = collections.namedtuple("Report", "similarity colour infrared state")
Report.__doc__ = """One report of an identification: scores 0..1 (similarity on the engine's
scale), CHECK_OFF (-1) for a liveness check that is off, or a code of errors.IDENTIFY;
state RUNNING (0, more follow), PASSED (1) or FAILED (-1), the last two final."""
Report.final = property(lambda r: r.state != RUNNING)
Report.passed = property(lambda r: r.state == PASSED)

# One identification runs at a time per process, so one queue serves them all.
_reports = queue.Queue()


def _on_result(similarity, colour, infrared, state):  # the engine's thread
    _reports.put(Report(similarity, colour, infrared, state))


_callback = IDENTIFY_CALLBACK(_on_result)  # kept alive as long as the module


class FaceEngine:
    """The face engine for the life of the object (a context manager)."""

    def __init__(self, option=2):
        result = lib.ZQFICreate(option)
        if result not in (1, -4, -5):
            raise FaceError("ZQFICreate", result, FACE_CREATE.get(result, "the face engine did not start"))
        self.liveness_available = result == 1
        self._slots = set()
        self._open = True

    def watch(self, device, stream=None, draw=True):
        """Hands the frames of the slot's running preview to the engine (device
        2: the colour stream, 3: the infrared stream, unless `stream` says)."""
        stream = (1 if device == 3 else 0) if stream is None else stream
        if lib.ZQFIDetectFace(device, int(draw), stream) != 1:
            raise FaceError("ZQFIDetectFace", 0, "the face engine is released")
        self._slots.add(device)

    def identify(self, card_photo, threshold=0.70, liveness=LIVENESS_NONE, timeout=10, live_photo=""):
        """Starts a comparison and yields its reports, on this thread, up to
        and including the final one."""
        while not _reports.empty():  # left from an identification given up early
            _reports.get_nowait()
        started = lib.ZQFIStartIdentifyThread(str(card_photo).encode(), threshold, 0, liveness, timeout,
                                              str(live_photo).encode(), _callback)
        if started != 1:
            raise FaceError("ZQFIStartIdentifyThread", started,
                            "not started: bad liveness mode, engine released, or a comparison already running")
        while True:
            report = _reports.get()
            yield report
            if report.final:
                return

    def verify(self, card_photo, **kwargs):
        """The final Report of identify(); raises IdentifyError when there was
        nothing to compare (no face in the card photo or in the video ...)."""
        for report in self.identify(card_photo, **kwargs):
            pass
        code = identify_code(report.similarity)
        if code is not None:
            raise IdentifyError("ZQFIStartIdentifyThread", code, IDENTIFY[code])
        return report

    def close(self):
        if self._open:
            for device in self._slots:
                lib.ZQFIStopDetectFace(device)
            lib.ZQFIRelease()
            self._open = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
