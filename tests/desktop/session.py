#!/usr/bin/python3
"""The program's window on the test's desktop session, X11 (Xvfb, no window manager) or
Wayland (headless sway): where it is, whether it is gone, what the screen shows.

    session.py wait PID [TIMEOUT]     print the window's rectangle "x y width height" once
                                      PID's window titled with the caption is shown; on X11
                                      (no window manager) also give it the keyboard focus, as
                                      sway gives a new window
    session.py close PID [TIMEOUT]    send the close request a desktop sends (X11:
                                      WM_DELETE_WINDOW; Wayland: swaymsg kill, the xdg close
                                      request), wait until the window is gone and print how
                                      many ms it stayed (exit 1 if it stays)
    session.py shot FILE              the whole screen as a binary PPM (X11: the root window;
                                      Wayland: grim)
    session.py keys KEY...            type the keys into the focused window, in order, in one
                                      process: xdotool names (Tab, shift+Tab, space, Down ...)
                                      and "pause:MS"; on Wayland wtype (display.sh keeps a
                                      keyboard in the seat; a short wait first still)

The session is $DISPLAY_SESSION (x11 or wayland) as the harness's display.sh sets it; the
caption comes from cmake/identity.cmake. Times are in seconds.
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
from identity import identity  # noqa: E402

WAYLAND = os.environ.get("DISPLAY_SESSION") == "wayland"


def sway_windows():
    """(pid, title, x, y, width, height) of every window sway shows."""
    out = subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True, text=True,
                         timeout=5, check=True).stdout
    found = []

    def walk(node):
        if node.get("type") in ("con", "floating_con") and node.get("pid"):
            r = node["rect"]
            found.append((node["pid"], node.get("name"), r["x"], r["y"], r["width"], r["height"]))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(json.loads(out))
    return found


def x11_window(d, pid, title):
    import xwin
    for w in xwin.toplevels(d):
        if xwin.title_of(d, w) == title and xwin.viewable(w) and xwin.pid_of(d, w) == pid:
            return w
    return None


def find(pid, title, d=None):
    """The window's rectangle, or None."""
    if WAYLAND:
        for p, name, x, y, w, h in sway_windows():
            if p == pid and name == title:
                return (x, y, w, h)
        return None
    w = x11_window(d, pid, title)
    if w is None:
        return None
    from Xlib import error
    try:
        g = w.get_geometry()
        at = w.translate_coords(d.screen().root, 0, 0)
    except error.XError:
        return None  # destroyed since it was listed: the program is closing
    return (-at.x, -at.y, g.width, g.height)


def x11_display():
    if WAYLAND:
        return None
    from Xlib import display
    return display.Display()


def wait(pid, timeout):
    d = x11_display()
    title = identity("QUELLET_CAPTION")
    end = time.monotonic() + timeout
    while True:
        rect = find(pid, title, d)
        if rect:
            if d is not None:
                from Xlib import X
                x11_window(d, pid, title).set_input_focus(X.RevertToParent, X.CurrentTime)
                d.sync()
            print("%d %d %d %d" % rect)
            return 0
        if time.monotonic() > end:
            print("session: no window of %d titled %r within %g s" % (pid, title, timeout),
                  file=sys.stderr)
            return 1
        time.sleep(0.02)


def close(pid, timeout):
    d = x11_display()
    title = identity("QUELLET_CAPTION")
    if WAYLAND:
        subprocess.run(["swaymsg", "[pid=%d] kill" % pid], capture_output=True, timeout=5,
                       check=True)
    else:
        import xwin
        w = x11_window(d, pid, title)
        if w is None or xwin.close(w.id) != 0:
            return 1
    sent = time.monotonic()
    while find(pid, title, d):
        if time.monotonic() - sent > timeout:
            print("session: the window still shows %g s after the close request" % timeout,
                  file=sys.stderr)
            return 1
        time.sleep(0.005)
    print("%.0f" % (1000 * (time.monotonic() - sent)))
    return 0


def shot(path):
    if WAYLAND:
        subprocess.run(["grim", "-t", "ppm", path], timeout=10, check=True)
        return 0
    from Xlib import X
    d = x11_display()
    root = d.screen().root
    g = root.get_geometry()
    image = root.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
    import numpy as np
    pixels = np.frombuffer(image.data, dtype=np.uint8).reshape(g.height, g.width, 4)
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (g.width, g.height))
        f.write(pixels[:, :, 2::-1].tobytes())  # BGRX to RGB
    return 0


WTYPE_FIRST_WAIT_MS = 200


def keys(names):
    if not WAYLAND:
        for name in names:
            if name.startswith("pause:"):
                time.sleep(int(name[6:]) / 1000)
                continue
            subprocess.run(["xdotool", "key", "--delay", "0", name], timeout=10, check=True)
            time.sleep(0.05)
        return 0
    args = ["wtype", "-s", str(WTYPE_FIRST_WAIT_MS)]
    for name in names:
        if name.startswith("pause:"):
            args += ["-s", name[6:]]
        elif "+" in name:
            modifier, key = name.split("+", 1)
            args += ["-M", modifier, "-k", key, "-m", modifier, "-s", "50"]
        else:
            args += ["-k", name, "-s", "50"]
    subprocess.run(args, timeout=60, check=True)
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, args = argv[1], argv[2:]
    if cmd == "keys":
        return keys(args)
    limit = float(args[1]) if len(args) > 1 else 10.0
    if cmd == "wait":
        return wait(int(args[0]), limit)
    if cmd == "close":
        return close(int(args[0]), limit)
    if cmd == "shot":
        return shot(args[0])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
