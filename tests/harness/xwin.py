#!/usr/bin/python3
"""Small X11 helper for the tests that drive the program's window; no window manager needed.

    xwin.py wait TITLE [TIMEOUT] [--pid PID]   print the id of a shown top-level window
                                               titled TITLE once there is one (exit 1 on
                                               time-out); with --pid only windows of PID
    xwin.py close WINDOW [TIMEOUT]             send the close request a window manager sends
                                               (WM_PROTOCOLS / WM_DELETE_WINDOW); with a
                                               TIMEOUT also wait until the window is gone and
                                               print how many ms it stayed (exit 1 if it
                                               stays)
    xwin.py gone WINDOW [TIMEOUT]              exit 0 once WINDOW no longer exists or is
                                               unmapped, 1 on time-out
    xwin.py list                               top-level windows: id, state, pid, title

The display is $DISPLAY. Times are in seconds.
"""

import sys
import time

from Xlib import X, Xatom, display, error, protocol


def title_of(d, w):
    try:
        name = w.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
        if name is not None:
            return name.value.decode("utf-8", "replace")
        name = w.get_wm_name()
        return name if isinstance(name, str) else (name or b"").decode("latin-1")
    except error.XError:
        return None


def pid_of(d, w):
    try:
        p = w.get_full_property(d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
        return int(p.value[0]) if p is not None else None
    except error.XError:
        return None


def viewable(w):
    try:
        return w.get_attributes().map_state == X.IsViewable
    except error.XError:
        return False


def toplevels(d):
    return d.screen().root.query_tree().children


def wait(title, timeout, pid):
    d = display.Display()
    end = time.monotonic() + timeout
    while True:
        for w in toplevels(d):
            if title_of(d, w) == title and viewable(w) and (pid is None or pid_of(d, w) == pid):
                print("0x%x" % w.id)
                return 0
        if time.monotonic() > end:
            print("xwin: no window titled %r within %g s" % (title, timeout), file=sys.stderr)
            return 1
        time.sleep(0.005)


def close(wid, timeout=None):
    d = display.Display()
    w = d.create_resource_object("window", wid)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    try:
        offered = w.get_wm_protocols() or []
    except error.XError:
        print("xwin: window 0x%x does not exist" % wid, file=sys.stderr)
        return 1
    if delete not in offered:
        print("xwin: window 0x%x does not take WM_DELETE_WINDOW" % wid, file=sys.stderr)
        return 1
    event = protocol.event.ClientMessage(
        window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.sync()
    if timeout is None:
        return 0
    sent = time.monotonic()
    if gone(wid, timeout, d) != 0:
        print("xwin: window 0x%x still shown %g s after the close request" % (wid, timeout),
              file=sys.stderr)
        return 1
    print("%.0f" % (1000 * (time.monotonic() - sent)))
    return 0


def gone(wid, timeout, d=None):
    d = d or display.Display()
    end = time.monotonic() + timeout
    while True:
        ids = {w.id for w in toplevels(d)}
        if wid not in ids or not viewable(d.create_resource_object("window", wid)):
            return 0
        if time.monotonic() > end:
            return 1
        time.sleep(0.005)


def list_windows():
    d = display.Display()
    for w in toplevels(d):
        print("0x%x %s %s %r" % (w.id, "shown" if viewable(w) else "hidden", pid_of(d, w),
                                 title_of(d, w)))
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, args = argv[1], argv[2:]
    pid = None
    if "--pid" in args:
        i = args.index("--pid")
        pid = int(args[i + 1])
        del args[i : i + 2]
    if cmd == "wait":
        return wait(args[0], float(args[1]) if len(args) > 1 else 10.0, pid)
    if cmd == "close":
        return close(int(args[0], 0), float(args[1]) if len(args) > 1 else None)
    if cmd == "gone":
        return gone(int(args[0], 0), float(args[1]) if len(args) > 1 else 5.0)
    if cmd == "list":
        return list_windows()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
