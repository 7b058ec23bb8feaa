#!/usr/bin/env python3
"""Writes QuorlitexGUI/resources/Documentation/icon.ico, the HTML report's page icon, from the
program icon's rendered pictures (Images/icon.png and icon@2x.png): an ICO file whose entries
hold the PNG files as they are.

    scripts/make-report-icon.py          writes the file
    scripts/make-report-icon.py --check  fails when the file differs from what it would write
"""
import pathlib
import struct
import sys

root = pathlib.Path(__file__).resolve().parent.parent
images = root / "QuorlitexGUI" / "resources" / "Images"
target = root / "QuorlitexGUI" / "resources" / "Documentation" / "icon.ico"


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG file")
    return struct.unpack(">II", data[16:24])


def icon_bytes():
    pictures = [(images / name).read_bytes() for name in ("icon.png", "icon@2x.png")]
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries = b""
    for data in pictures:
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise SystemExit("icon pictures are at most 256 pixels wide")
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(pictures)


def main():
    data = icon_bytes()
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        if not target.exists() or target.read_bytes() != data:
            print(f"{target.relative_to(root)} differs from the icon pictures; run scripts/make-report-icon.py",
                  file=sys.stderr)
            return 1
        return 0
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
