#!/usr/bin/python3
"""resources_check.py EXE: the resources built into quellet.exe, read back with wrestool and
icotool: the dialog template 1000 control by control, the icon group 400 with its six 32-bit
sizes, the manifest and the version record. Prints every mismatch; exit 1 if there is any."""

import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from dialog_layout import dialog_controls, dialog_size  # noqa: E402
from identity import identity  # noqa: E402
import verdict  # noqa: E402
from verdict import check_equal as check, fail  # noqa: E402

NAME = identity("QUELLET_NAME")

# The style bits the layout names, as the Windows headers define them.
STYLE_BITS = {"WS_CHILD": 0x40000000, "WS_VISIBLE": 0x10000000, "WS_TABSTOP": 0x00010000,
              "WS_GROUP": 0x00020000, "WS_VSCROLL": 0x00200000, "SS_LEFT": 0, "SS_NOPREFIX": 0x80,
              "BS_PUSHBUTTON": 0, "CBS_DROPDOWNLIST": 3, "TBS_HORZ": 0, "TBS_BOTTOM": 0}
ATOMS = {0x80: "Button", 0x82: "Static", 0x85: "ComboBox"}


def style_of(names):
    value = 0
    for name in ["WS_CHILD", "WS_VISIBLE"] + names:
        value |= STYLE_BITS[name]
    return value


# id, class, text, x, y, cx, cy, style: in template order, which is the tab order.
CONTROLS = [(c.id, c.cls, c.text, c.x, c.y, c.width, c.height, style_of(c.style))
            for c in dialog_controls()]


def resource(exe, kind, name, raw=True):
    args = ["wrestool", "-x", "-t%d" % kind, "-n%d" % name]
    if raw:
        args.append("--raw")
    out = subprocess.run(args + [exe], stdout=subprocess.PIPE, timeout=30).stdout
    if not out:
        fail("no resource of type %d named %d" % (kind, name))
    return out


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.at
        while self.data[end : end + 2] != b"\0\0":
            end += 2
        s = self.data[self.at : end].decode("utf-16-le")
        self.at = end + 2
        return s

    def name(self):
        """A string, or an ordinal after 0xffff."""
        if self.data[self.at : self.at + 2] == b"\xff\xff":
            self.at += 2
            return self.take("H")
        return self.text()

    def align(self):
        self.at = (self.at + 3) & ~3


def check_dialog(exe):
    data = resource(exe, 5, 1000)
    if not data:
        return
    r = Reader(data)
    check("dialog version and signature", r.take("HH"), (1, 0xFFFF))
    _help, ex_style, style, count = r.take("IIIH")
    check("dialog extended style", ex_style, 0)
    check("dialog style", hex(style), hex(0x00C808C0))
    check("dialog position and size", r.take("hhhh"), (0, 0) + dialog_size())
    check("dialog menu", r.name(), "")
    check("dialog class", r.name(), "")
    check("caption", r.text(), identity("QUELLET_CAPTION"))
    check("font size, weight, italic, charset", r.take("HHBB"), (8, 0, 0, 1))
    check("font", r.text(), "MS Shell Dlg")
    check("control count", count, len(CONTROLS))
    for n, want in enumerate(CONTROLS[:count]):
        r.align()
        _help, ex_style, style = r.take("III")
        x, y, cx, cy = r.take("hhhh")
        cid = r.take("i")
        cls = r.name()
        cls = ATOMS.get(cls, cls) if isinstance(cls, int) else cls
        text = r.name()
        extra = r.take("H")
        r.at += extra
        # Window class names are not case-sensitive; the resource compiler writes the
        # predefined ones in capitals.
        got = (cid, cls.lower(), text, x, y, cx, cy, hex(style))
        check("control %d" % n, got, (want[0], want[1].lower()) + want[2:7] + (hex(want[7]),))
        check("control %d extended style" % n, ex_style, 0)


def check_icons(exe):
    ico = resource(exe, 14, 400, raw=False)
    if not ico:
        return
    listing = subprocess.run(["icotool", "-l", "-"], input=ico, stdout=subprocess.PIPE,
                             timeout=30).stdout.decode()
    sizes = [(int(w), int(b)) for w, b in
             re.findall(r"--width=(\d+) --height=\d+ --bit-depth=(\d+)", listing)]
    check("icon group 400 (size, bits)", sizes,
          [(48, 32), (40, 32), (32, 32), (24, 32), (20, 32), (16, 32)])


def check_manifest(exe):
    text = resource(exe, 24, 1).decode("utf-8", "replace")
    for pattern, what in [
            (r"<dpiAware[^>]*>\s*true\s*</dpiAware>", "dpiAware true"),
            (r"<description>%s</description>" % re.escape(NAME), "description"),
            (r'name="Microsoft\.Windows\.Common-Controls"[^>]*version="6\.0\.0\.0"'
             r'[^>]*processorArchitecture="\*"[^>]*language="\*"', "common controls 6")]:
        if not re.search(pattern, text, re.S):
            fail("manifest: no %s" % what)


def check_version(exe):
    data = resource(exe, 16, 1)
    if not data:
        return
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        fail("version record: no fixed file information")
        return
    ms, ls, pms, pls = struct.unpack_from("<IIII", data, at + 8)
    # The numeric product version is the file version's (the record's text says "v1.0").
    numbers = tuple(int(n) for n in identity("QUELLET_FILE_VERSION").split("."))
    check("file version", (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), numbers)
    check("product version", (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF), numbers)
    strings = data.decode("utf-16-le", "replace")
    for key, value in [("FileDescription", NAME), ("ProductName", NAME),
                       ("ProductVersion", identity("QUELLET_PRODUCT_VERSION"))]:
        m = re.search(key + r"\x00+([^\x00]*)", strings)
        check("version string " + key, m.group(1) if m else None, value)


def main():
    exe = sys.argv[1]
    check_dialog(exe)
    check_icons(exe)
    check_manifest(exe)
    check_version(exe)
    if not verdict.failures():
        print("dialog 1000 (%d controls), icon group 400 (6 sizes), manifest and version "
              "record as expected" % len(CONTROLS))
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())
