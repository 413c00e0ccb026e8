"""Exceptions that carry a call's result and what it means."""

# The SDK's face engine and card photo decoder answer with codes; the other
# calls answer 1 (done) or 0 and put their reason in the diagnostic report
# (zqscan.show_errors(True) writes it to the SDK's log and standard error).
FACE_CREATE = {
    0: "the face detector did not start (weights missing or damaged, or no engine library)",
    -1: "the face detector's network failed",
    -2: "the landmark or descriptor weights are missing or damaged",
    -3: "the landmark or descriptor networks failed",
}
CARD_PHOTO = {
    0: "the card reader libraries are not loaded",
    -1: "the .wlt file cannot be read",
    -2: "not a photo block of this reader",
    -3: "the photo data is damaged",
    -4: "the .bmp file cannot be written",
}
IDENTIFY = {
    -10001: "the card photo could not be loaded",
    -10002: "no face found in the card photo",
    -10003: "the card photo's face features could not be extracted",
    -20001: "no face found in the live video",
    -20002: "the live face's features could not be extracted",
}


def identify_code(value):
    """The code (an int) when a score is one of the IDENTIFY codes, else None."""
    code = int(value) if -20002.5 <= value <= -10000.5 else None
    return code if code in IDENTIFY else None


class ZQScanError(Exception):
    """A call that failed: `function`, its `code` (the result) and `meaning`."""

    def __init__(self, function, code, meaning):
        super().__init__(f"{function} answered {code}: {meaning}")
        self.function, self.code, self.meaning = function, code, meaning


class CameraError(ZQScanError):
    pass


class CardReaderError(ZQScanError):
    pass


class FaceError(ZQScanError):
    pass


class IdentifyError(FaceError):
    """A comparison that ended without anything to compare (a -1000x/-2000x code)."""
