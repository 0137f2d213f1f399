"""The verdict of a Python test program, the twin of the harness's check_* (harness.sh): the
program counts its failed checks, goes on after each, and ends with one verdict.

    fail(text)                   print "FAIL: TEXT" and count it
    check(name, condition, detail="")
                                 one check: fail("NAME: DETAIL") unless condition; returns it
    check_equal(what, got, want)
                                 check that got == want, the failure naming both
    failures()                   the failures so far, as their texts
    summary()                    "N passed, M failed": the checks made with check() that
                                 passed, and every failure
    finish()                     the program's exit status: 0 when nothing failed, else 1
"""

# The one record of this program's verdict.
_VERDICT = {"passed": 0, "failures": []}


def fail(text):
    print("FAIL: " + text, flush=True)
    _VERDICT["failures"].append(text)


def check(name, condition, detail=""):
    if condition:
        _VERDICT["passed"] += 1
    else:
        fail(name + (": " + detail if detail else ""))
    return bool(condition)


def check_equal(what, got, want):
    return check(what, got == want, "%r, expected %r" % (got, want))


def failures():
    return list(_VERDICT["failures"])


def summary():
    return "%d passed, %d failed" % (_VERDICT["passed"], len(_VERDICT["failures"]))


def finish():
    return 1 if _VERDICT["failures"] else 0
