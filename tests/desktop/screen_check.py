#!/usr/bin/python3
"""What a screen reader and a keyboard user get from the running program, on the real
accessibility bus and the real screen of the test's session.

    screen_check.py PID SHOTS_DIR

1. The tree on the bus: the window a dialog named by its caption; the slider named by its
   label with its value in percent; the octave and note buttons radio buttons named by their
   meaning ("Octave 2", "C sharp"), in template order in one group for each row ("Octave",
   "Note"), the chosen one of each checked; the A4, Temperament, Key and Sound lists named by
   their labels with the chosen item as their text; Reset; the readout a status bar named by
   its words; the captions.
2. A change through the bus, as a screen reader's user makes it (the "press" action on
   "Octave 3", then on "A"): the bus carries the state changes, and the tree shows the new
   choice, one checked button in each group.
3. Visible focus: for each step of keys, screenshots before and after differ inside the
   control that lost the focus and the one that gained it (their extents from the bus); the
   focus is where the dialog's keys put it.

Prints what it finds; exits 1 when a check fails. Needs DBUS_SESSION_BUS_ADDRESS with the
accessibility bus launched, and DISPLAY_SESSION as session.py does.
"""

import os
import sys
import time

import numpy as np
import pyatspi
from gi.repository import GLib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
sys.path.insert(0, HERE)
import session  # noqa: E402
import verdict  # noqa: E402
from identity import identity  # noqa: E402
from verdict import fail  # noqa: E402

OCTAVES = ["Octave %d" % n for n in range(2, 7)]
NOTES = ["C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A", "A sharp", "B"]
CAPTIONS = ["Amplitude:", "0%", "25%", "50%", "75%", "100%", "Octave:", "Note:", "A4 tuning:",
            "Temperament:", "Key:", "Sound:"]
# The lists after Reset, each named by its caption, with its item at start.
LISTS = [("A4 tuning", "440Hz"), ("Temperament", "Equal"), ("Key", "C"), ("Sound", "Sine")]

# Keys, and the control that has the focus after them (role, name): every tab stop, and a
# caption that an arrow key gives the focus to.
PUSH = "push button"
RADIO = "radio button"
GROUP = "panel"  # Qt's grouping role, as its AT-SPI bridge names it
ROWS = (("Octave", OCTAVES), ("Note", NOTES))
STEPS = ([("Tab", (RADIO, n)) for n in OCTAVES] + [("Tab", (RADIO, n)) for n in NOTES] +
         [("Tab", ("combo box", "A4 tuning")), ("Tab", (PUSH, "Reset")),
          ("Tab", ("combo box", "Temperament")), ("Tab", ("combo box", "Key")),
          ("Tab", ("combo box", "Sound")), ("Tab", ("slider", "Amplitude")),
          ("Tab", (RADIO, "Octave 2")),
          ("Left", ("label", "Octave:")), ("shift+Tab", ("slider", "Amplitude"))])


def states(acc):
    wanted = (pyatspi.STATE_CHECKED, pyatspi.STATE_PRESSED, pyatspi.STATE_FOCUSED)
    s = acc.getState()
    return {pyatspi.stateToString(x) for x in wanted if s.contains(x)}


def find_app(pid, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except GLib.Error:
                pass
        time.sleep(0.1)
    return None


def controls(window):
    """(role, name) -> accessible, for the window's children and the groups' members."""
    found = {}
    for child in window:
        if child is None:
            continue
        found[(child.getRoleName(), child.name)] = child
        if child.getRoleName() == GROUP:
            for member in child:
                if member is not None:
                    found[(member.getRoleName(), member.name)] = member
    return found


def describe(acc):
    line = "%s %r" % (acc.getRoleName(), acc.name)
    try:
        v = acc.queryValue()
        line += " value %g of %g..%g" % (v.currentValue, v.minimumValue, v.maximumValue)
    except NotImplementedError:
        pass
    if acc.getRoleName() == "combo box":
        try:
            line += " text %r" % acc.queryText().getText(0, -1)
        except NotImplementedError:
            pass
    st = sorted(states(acc) - {"focused"})
    return line + (" [%s]" % ", ".join(st) if st else "")


def check_tree(window, caption):
    if window.getRoleName() != "dialog" or window.name != caption:
        fail("window: %s %r, expected a dialog named %r"
             % (window.getRoleName(), window.name, caption))
    c = controls(window)
    for acc in window:
        print("  " + describe(acc))
        if acc is not None and acc.getRoleName() == GROUP:
            for member in acc:
                print("    " + describe(member))
    slider = c.get(("slider", "Amplitude"))
    if slider is None:
        fail("no slider named 'Amplitude'")
    else:
        v = slider.queryValue()
        if (v.currentValue, v.minimumValue, v.maximumValue) != (33, 0, 100):
            fail("slider value %g of %g..%g, expected 33 of 0..100 (per cent)" %
                 (v.currentValue, v.minimumValue, v.maximumValue))
    check_groups(window, {"Octave": "Octave 5", "Note": "C"})
    for name, item in LISTS:
        combo = c.get(("combo box", name))
        if combo is None:
            fail("no combo box named %r" % name)
        elif combo.queryText().getText(0, -1) != item:
            fail("the %s list's text is %r, expected %r"
                 % (name, combo.queryText().getText(0, -1), item))
    # The readout: the window's status, named by its words.
    if ("status bar", "C 5, 523.25 Hz") not in c:
        fail("no status bar named 'C 5, 523.25 Hz' (the readout)")
    if (PUSH, "Reset") not in c:
        fail("no push button named 'Reset'")
    for text in CAPTIONS:
        if ("label", text) not in c:
            fail("no label %r" % text)
    for role, name in c:
        if role == "check box":
            fail("%r is still a check box" % name)


def check_groups(window, chosen):
    """Each row a group of the window holding exactly its radio buttons in template order,
    each of them with the group as its parent; of each group only `chosen[group]` checked (and
    nothing pressed)."""
    groups = {acc.name: acc for acc in window if acc is not None and acc.getRoleName() == GROUP}
    for group_name, names in ROWS:
        group = groups.get(group_name)
        if group is None:
            fail("no group named %r (groups: %s)" % (group_name, sorted(groups)))
            continue
        members = [m for m in group if m is not None]
        got = [(m.getRoleName(), m.name) for m in members]
        if got != [(RADIO, n) for n in names]:
            fail("group %r holds %s, expected the radio buttons %s" % (group_name, got, names))
        box = group.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        for i, member in enumerate(members):
            if member.parent != group or member.getIndexInParent() != i:
                fail("%r: parent %r, index %d, expected group %r, index %d" %
                     (member.name, member.parent.name if member.parent else None,
                      member.getIndexInParent(), group_name, i))
            e = member.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            if not (box.x <= e.x and e.x + e.width <= box.x + box.width and
                    box.y <= e.y and e.y + e.height <= box.y + box.height):
                fail("%r at %s lies outside its group %r at %s" %
                     (member.name, (e.x, e.y, e.width, e.height), group_name,
                      (box.x, box.y, box.width, box.height)))
        checked = [m.name for m in members if "checked" in states(m)]
        if checked != [chosen[group_name]]:
            fail("group %r: checked %s, expected only %r" % (group_name, checked,
                                                             chosen[group_name]))
        pressed = [m.name for m in members if "pressed" in states(m)]
        if pressed:
            fail("group %r: %s pressed; a radio button is checked, not pressed" %
                 (group_name, pressed))


def check_press(window):
    """Presses through the bus; returns the state changes the bus carried."""
    events = []

    def on_event(event):
        if event.type.minor == "checked":
            events.append((event.source.name, event.type.minor, event.detail1))

    c = controls(window)
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed")

    def press(name):
        action = c[(RADIO, name)].queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        if "press" not in names:
            fail("%r has no press action (%s)" % (name, names))
        else:
            action.doAction(names.index("press"))
        return False

    GLib.timeout_add(100, press, "Octave 3")
    GLib.timeout_add(600, press, "A")
    GLib.timeout_add(1400, lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed")
    print("state changes on the bus: %s" % events)
    for name, was in (("Octave 3", 1), ("Octave 5", 0), ("A", 1), ("C", 0)):
        if (name, "checked", was) not in events:
            fail("no 'checked' %s change for %r on the bus" % (["off", "on"][was], name))
    print("after the presses:")
    for acc in window:
        if acc is not None and acc.getRoleName() == GROUP:
            print("  %s: %s" % (describe(acc), ", ".join(describe(m) for m in acc)))
    check_groups(window, {"Octave": "Octave 3", "Note": "A"})


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data, np.uint8, w * h * 3, pos + 1).reshape(h, w, 3)


def focused(window):
    for acc in controls(window).values():
        if "focused" in states(acc):
            return acc
    return None


def changed_inside(a, b, origin, acc):
    e = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    x, y = origin[0] + e.x, origin[1] + e.y
    return bool((a[y:y + e.height, x:x + e.width] != b[y:y + e.height, x:x + e.width]).any())


def check_focus(window, pid, shots):
    caption = identity("QUELLET_CAPTION")
    before_path = os.path.join(shots, "focus-00.ppm")
    session.shot(before_path)
    before = read_ppm(before_path)
    for i, (key, (role, name)) in enumerate(STEPS, 1):
        origin = session.find(pid, caption, session.x11_display())
        was = focused(window)
        session.keys([key])
        # The focus and the picture follow the key a moment later; a loaded machine is slow.
        end = time.monotonic() + 3
        while True:
            now = focused(window)
            after_path = os.path.join(shots, "focus-%02d.ppm" % i)
            session.shot(after_path)
            after = read_ppm(after_path)
            right = now is not None and (now.getRoleName(), now.name) == (role, name)
            lost = right and (i == 1 or changed_inside(before, after, origin, was))
            gained = right and changed_inside(before, after, origin, now)
            if (lost and gained) or time.monotonic() > end:
                break
            time.sleep(0.1)
        if not right:
            fail("%s: the focus is on %s, expected %s %r" %
                 (key, describe(now) if now else "nothing", role, name))
            break
        print("%-9s %r -> %r: %s" % (key, was.name if was else None, now.name,
                                     "both changed" if lost and gained else "NOT SEEN"))
        if not gained:
            fail("%s: the screen did not change where the focus went (%r)" % (key, now.name))
        if not lost:
            fail("%s: the screen did not change where the focus left (%r)" % (key, was.name))
        before = after


def main(argv):
    pid, shots = int(argv[1]), argv[2]
    caption = identity("QUELLET_CAPTION")
    app = find_app(pid)
    if app is None:
        print("FAIL: the program did not appear on the accessibility bus within 10 s")
        return 1
    window = app[0]
    print("on the bus: %s %r, window %s %r" % (app.getRoleName(), app.name,
                                               window.getRoleName(), window.name))
    check_focus(window, pid, shots)
    check_tree(window, caption)
    check_press(window)
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
