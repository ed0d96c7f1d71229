"""The expected skips (expected_skips.txt, beside this file): a test may
skip only where that list names it for the workflow under way
(PERSTAM_WORKFLOW, which the build sets)."""
import os
import sys

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                    "expected_skips.txt")
WORKFLOWS = ("default", "asan", "tsan", "windows")


def expected(workflow):
    """The names of the tests listed as skipping in `workflow`."""
    names = set()
    with open(LIST, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            head, sep, why = line.partition(" -- ")
            fields = head.split()
            if not sep or not why.strip() or len(fields) != 2 or \
                    fields[0] not in WORKFLOWS:
                raise ValueError("%s:%d: not \"WORKFLOW TEST -- why\": %s"
                                 % (LIST, number, line))
            if fields[0] == workflow:
                names.add(fields[1])
    return names


def check(name, reasons):
    """True when test `name` may skip in this workflow; otherwise says what
    to do and returns False."""
    workflow = os.environ.get("PERSTAM_WORKFLOW", "")
    if name in expected(workflow):
        return True
    print("\nUNEXPECTED SKIP in workflow %r: %s (%s).\nA skip is a decision: "
          "make the test run here, or add the line\n  %s %s -- <why>\nto "
          "tests/expected_skips.txt." % (workflow, name, "; ".join(reasons),
                                         workflow or "<workflow>", name),
          file=sys.stderr, flush=True)
    return False
