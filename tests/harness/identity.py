"""The program's identity as cmake/identity.cmake writes it once, for the Python checks.

    identity(name)   the value of a `set(NAME "value")` line, e.g. identity("QUELLET_CAPTION");
                     KeyError when the file has no such line
"""

import os
import re

IDENTITY_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake",
                             "identity.cmake")


def identity(name):
    with open(IDENTITY_FILE, encoding="utf-8") as f:
        for line in f:
            m = re.fullmatch(r'set\(%s "(.*)"\)' % re.escape(name), line.rstrip("\n"))
            if m:
                return m.group(1)
    raise KeyError("no %s in %s" % (name, IDENTITY_FILE))
