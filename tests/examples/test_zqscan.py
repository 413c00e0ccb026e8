"""The zqscan package's own logic: card text decoding, codes turned into
exceptions, and identification reports handed over from the engine's thread."""
import os
import tempfile
import threading
import unittest

import zqscan
from zqscan import card as cardmod
from zqscan.errors import identify_code


def text_block(**fields):
    """A 256-byte card text block with the given fields, blank-padded."""
    block = bytearray(" ".encode("utf-16-le") * 128)
    for name, offset, length in cardmod.FIELDS:
        value = fields.get(name, "").encode("utf-16-le")
        assert len(value) <= length, name
        block[offset:offset + len(value)] = value
    return bytes(block)


class CardText(unittest.TestCase):
    def test_fields_at_their_offsets(self):
        t = zqscan.decode_text(text_block(name="赵 六", sex="2", nation="56", birth="19900101",
                                          address="某地  某号", id_number="11010819900101123X",
                                          authority="某局", valid_from="20200101", valid_to="长期"))
        self.assertEqual(t, zqscan.CardText("赵 六", "女", "基诺", "19900101", "某地  某号",
                                            "11010819900101123X", "某局", "20200101", "长期"))

    def test_codes(self):
        for sex, nation, want in (("1", "01", ("男", "汉")), ("9", "00", ("9", "")), ("2", "57", ("女", "")),
                                  ("1", "ab", ("男", ""))):
            with self.subTest(sex=sex, nation=nation):
                t = zqscan.decode_text(text_block(sex=sex, nation=nation))
                self.assertEqual((t.sex, t.nation), want)

    def test_short_block_refused(self):
        with self.assertRaises(ValueError):
            zqscan.decode_text(b"\0" * 100)


class Codes(unittest.TestCase):
    def test_identify_codes_are_not_scores(self):
        for value, want in ((-20001.0, -20001), (-10003.0, -10003), (0.73, None), (-1.0, None),
                            (-15000.0, None), (float("nan"), None)):
            with self.subTest(value=value):
                self.assertEqual(identify_code(value), want)


class Slots(unittest.TestCase):
    def test_a_slot_open_twice_is_refused_until_closed(self):
        with zqscan.Camera(zqscan.DOCUMENT):
            with self.assertRaises(zqscan.CameraError) as e:
                zqscan.Camera(zqscan.DOCUMENT)
            self.assertIn("already open", e.exception.meaning)
        with zqscan.Camera(zqscan.DOCUMENT) as again:
            self.assertEqual(again.device, zqscan.DOCUMENT)


class Identify(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.engine = zqscan.FaceEngine()
        cls.folder = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        cls.engine.close()

    def test_bad_liveness_mode_raises_with_its_meaning(self):
        with self.assertRaises(zqscan.FaceError) as e:
            self.engine.verify("zp.bmp", liveness=7, timeout=1)
        self.assertIn("liveness", e.exception.meaning)

    def test_no_live_frames_raises_the_code_on_the_callers_thread(self):
        # No camera hands frames to the engine: the comparison ends at its
        # time-out with "no face in the live video".
        photo = os.path.join(os.path.dirname(zqscan.__file__), "..", "..", "res", "demo", "cards", "holder.jpg")
        seen = []
        reports = self.engine.identify(photo, timeout=1)
        for report in reports:
            seen.append((report, threading.current_thread() is threading.main_thread()))
        self.assertTrue(seen[-1][0].final and not seen[-1][0].passed)
        self.assertTrue(all(on_main for _, on_main in seen))
        self.assertEqual(identify_code(seen[-1][0].similarity), -20001)
        with self.assertRaises(zqscan.IdentifyError) as e:
            self.engine.verify(photo, timeout=1)
        self.assertEqual(e.exception.code, -20001)
        self.assertEqual(e.exception.meaning, "no face found in the live video")


if __name__ == "__main__":
    unittest.main()
