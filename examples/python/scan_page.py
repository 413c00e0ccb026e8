#!/usr/bin/env python3
"""Scan the page under the document camera: a still and a PDF.

    scan_page.py [--pages N] [--dpi D] OUT.jpg OUT.pdf

The still is cut to the page the SDK finds and deskewed; the PDF holds N
pages (default 1) captured one after another."""
import argparse
import sys

import zqscan


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("still")
    p.add_argument("pdf")
    p.add_argument("--pages", type=int, default=1)
    p.add_argument("--dpi", type=int, default=200)
    p.add_argument("--verbose", action="store_true", help="the SDK's reasons on standard error")
    args = p.parse_args()

    zqscan.show_errors(args.verbose)
    try:
        with zqscan.Camera(zqscan.DOCUMENT) as camera:
            camera.auto_crop(True)
            camera.still(args.still, colour=zqscan.COLOUR, dpi=args.dpi)
            print(f"wrote {args.still}")
            width, height = camera.frame_size
            pages = camera.pdf(args.pdf, pages=args.pages, dpi=args.dpi)
            print(f"wrote {args.pdf}: {len(pages)} page(s) from {width} x {height} frames")
    except zqscan.ZQScanError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
