"""The ID card reader: read a card, decode its text block, decode its photo."""
import collections
import ctypes
import os
import time

from ._native import lib
from .errors import CARD_PHOTO, CardReaderError

TEXT_BYTES, PHOTO_BYTES, FINGERPRINT_BYTES = 256, 1024, 1024

# Fields of the text block: byte offset and length; UCS-2LE, blank-padded.
FIELDS = (
    ("name", 0, 30), ("sex", 30, 2), ("nation", 32, 4), ("birth", 36, 16), ("address", 52, 70),
    ("id_number", 122, 36), ("authority", 158, 30), ("valid_from", 188, 16), ("valid_to", 204, 16),
)

CardText = collections.namedtuple("CardText", [f[0] for f in FIELDS])
CardText.__doc__ = """The card's text: sex as 男/女 (another code as read), nation as its name
(empty for a code outside 01-56), dates YYYYMMDD, valid_to YYYYMMDD or 长期 (long-term);
trailing blanks removed."""

NATIONS = (
    "汉", "蒙古", "回", "藏", "维吾尔", "苗", "彝", "壮", "布依", "朝鲜", "满", "侗", "瑶", "白", "土家",
    "哈尼", "哈萨克", "傣", "黎", "傈僳", "佤", "畲", "高山", "拉祜", "水", "东乡", "纳西", "景颇",
    "柯尔克孜", "土", "达斡尔", "仫佬", "羌", "布朗", "撒拉", "毛南", "仡佬", "锡伯", "阿昌", "普米",
    "塔吉克", "怒", "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固", "京", "塔塔尔", "独龙",
    "鄂伦春", "赫哲", "门巴", "珞巴", "基诺",
)


def decode_text(block):
    """CardText from the 256-byte text block of a read."""
    if len(block) < TEXT_BYTES:
        raise ValueError(f"a card text block has {TEXT_BYTES} bytes, not {len(block)}")
    raw = {name: bytes(block[o:o + n]).decode("utf-16-le", "replace").rstrip(" \0")
           for name, o, n in FIELDS}
    raw["sex"] = {"1": "男", "2": "女"}.get(raw["sex"], raw["sex"])
    code = raw["nation"]
    raw["nation"] = NATIONS[int(code) - 1] if len(code) == 2 and code.isdigit() and 1 <= int(code) <= 56 else ""
    return CardText(**raw)


Card = collections.namedtuple("Card", "text photo_block raw_text")
Card.__doc__ = "One read: the decoded CardText, the compressed photo (bytes) and the raw text block."


class CardReader:
    """The reader libraries, loaded for the life of the object (a context manager).

    Opening succeeds without a reader attached: read() then finds no card."""

    def __init__(self):
        if lib.ZQRCInit() != 1:
            raise CardReaderError("ZQRCInit", 0, "the card reader libraries cannot be loaded")
        self._open = True

    def read(self, timeout=0.0, interval=1.0):
        """The card on the reader, polling every `interval` seconds for up to
        `timeout`; None when no card was read."""
        deadline = time.monotonic() + timeout
        while True:
            text = (ctypes.c_ubyte * TEXT_BYTES)()
            photo = (ctypes.c_ubyte * PHOTO_BYTES)()
            fingerprint = (ctypes.c_ubyte * FINGERPRINT_BYTES)()
            lengths = [ctypes.c_uint() for _ in range(3)]
            if lib.ZQRCGetMsg(text, ctypes.byref(lengths[0]), photo, ctypes.byref(lengths[1]),
                              fingerprint, ctypes.byref(lengths[2])) == 1:
                return Card(decode_text(bytes(text)), bytes(photo), bytes(text))
            if time.monotonic() + interval > deadline:
                return None
            time.sleep(interval)

    def save_photo(self, card, folder):
        """Writes the photo block to <folder>/zp.wlt (owner only) and has the
        decoder write <folder>/zp.bmp (102 x 126); returns the .bmp path."""
        wlt = os.path.join(folder, "zp.wlt")
        fd = os.open(wlt, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(card.photo_block)
        result = lib.ZQRCGetBmp(wlt.encode(), 1)
        if result != 1:
            raise CardReaderError("ZQRCGetBmp", result, CARD_PHOTO.get(result, "the photo could not be decoded"))
        return os.path.join(folder, "zp.bmp")

    def close(self):
        if self._open:
            lib.ZQRCUnit()
            self._open = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
