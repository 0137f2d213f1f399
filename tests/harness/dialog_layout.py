"""The main dialog's layout as ui/dialog_layout.h writes it once, for the Python checks.

    dialog_controls()  the controls in template order, each a Control(id, cls, text, style, x,
                       y, width, height): id a number (-1 for a caption), style the names of
                       its bits beyond WS_CHILD | WS_VISIBLE, e.g. ["WS_GROUP", "SS_LEFT"]
    dialog_size()      (width, height) of the dialog in dialog units

Both raise ValueError on a line of the table they cannot read, so that a change of its form
fails the checks instead of shrinking them.
"""

import collections
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
LAYOUT_FILE = os.path.join(ROOT, "ui", "dialog_layout.h")
RESOURCE_FILE = os.path.join(ROOT, "res", "resource.h")

Control = collections.namedtuple("Control", "id cls text style x y width height")

ROW = re.compile(r'X\(\s*(-1|\w+),\s*"([^"]*)",\s*"([^"]*)",\s*([\w |]+?),'
                 r'\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\)')


def _defines(path):
    """NAME -> replacement text of the file's one-line #defines."""
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#define (\w+) ([^\\]+)$", line.rstrip("\n"))
            if m:
                found[m.group(1)] = m.group(2).strip()
    return found


def _style_names(text, defines):
    names = []
    for name in (n.strip() for n in text.split("|")):
        if name in defines:
            names += _style_names(defines[name], defines)
        else:
            names.append(name)
    return names


def dialog_controls():
    ids = {name: int(value) for name, value in _defines(RESOURCE_FILE).items()}
    defines = _defines(LAYOUT_FILE)
    with open(LAYOUT_FILE, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("#define QUELLET_DIALOG_CONTROLS(X)"):]
    controls = []
    for line in table.splitlines()[1:]:
        if not line.strip().startswith("X("):
            break
        m = ROW.search(line)
        if not m:
            raise ValueError("%s: cannot read %r" % (LAYOUT_FILE, line.strip()))
        cid = -1 if m.group(1) == "-1" else ids[m.group(1)]
        controls.append(Control(cid, m.group(2), m.group(3), _style_names(m.group(4), defines),
                                *(int(m.group(n)) for n in range(5, 9))))
    if not controls:
        raise ValueError("%s: no controls in the table" % LAYOUT_FILE)
    return controls


def dialog_size():
    defines = _defines(LAYOUT_FILE)
    return int(defines["QUELLET_DIALOG_WIDTH"]), int(defines["QUELLET_DIALOG_HEIGHT"])
