#!/usr/bin/env python3
"""Read the card on the reader and verify the live face against its photo.

    read_and_verify.py [--folder DIR] [--liveness 0-3] [--wait S] [--timeout S]

The card photo (zp.wlt, zp.bmp) and the live photo (live.jpg) go to DIR
(default: the current folder). Exit status 0 passed, 1 failed or no card."""
import argparse
import contextlib
import os
import sys

import zqscan


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--folder", default=".")
    p.add_argument("--liveness", type=int, choices=range(4), default=zqscan.LIVENESS_NONE)
    p.add_argument("--wait", type=float, default=10, help="seconds to wait for a card")
    p.add_argument("--timeout", type=int, default=10, help="seconds for the comparison")
    p.add_argument("--verbose", action="store_true", help="the SDK's reasons on standard error")
    args = p.parse_args()

    zqscan.show_errors(args.verbose)
    infrared = args.liveness in (zqscan.LIVENESS_BOTH, zqscan.LIVENESS_INFRARED)
    try:
        with contextlib.ExitStack() as stack:
            engine = stack.enter_context(zqscan.FaceEngine())
            reader = stack.enter_context(zqscan.CardReader())
            stack.enter_context(zqscan.Camera(zqscan.FACE))
            engine.watch(zqscan.FACE)  # the face camera's frames reach the engine
            if infrared:
                stack.enter_context(zqscan.Camera(zqscan.INFRARED))
                engine.watch(zqscan.INFRARED)
            card = reader.read(timeout=args.wait)
            if card is None:
                print("no card read", file=sys.stderr)
                return 1
            for field, value in card.text._asdict().items():
                print(f"{field + ':':11} {value}")
            photo = reader.save_photo(card, args.folder)
            live = os.path.join(args.folder, "live.jpg")
            verdict = engine.verify(photo, liveness=args.liveness, timeout=args.timeout, live_photo=live)
    except zqscan.ZQScanError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1

    def score(v):
        return "off" if v == zqscan.CHECK_OFF else f"{v:.2f}"
    print(f"verdict:    {'passed' if verdict.passed else 'failed'} (similarity {verdict.similarity:.2f}, "
          f"colour liveness {score(verdict.colour)}, infrared liveness {score(verdict.infrared)})")
    print(f"live photo: {live}")
    return 0 if verdict.passed else 1


if __name__ == "__main__":
    sys.exit(main())
