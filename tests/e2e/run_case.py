"""Runs one end-to-end case for ctest and tells the outcome by exit code:
0 passed, 1 failed, 77 skipped (ctest's SKIP_RETURN_CODE).

A skip is given only when the case as a whole skipped and nothing in it
failed: a failing subtest beside a skipped one is a failure. And every
skip, of the whole case or of a subtest, must be one of the expected skips
of the workflow (tests/expected_skips.txt); any other is a failure, so that
no new skip passes unseen.

    python3 run_case.py test_scan.Office.test_the_office_rows_and_totals
"""
import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))

import expected_skips  # noqa: E402  (tests/, beside this folder)

SKIPPED = 77
# A case that hangs (on a program under test that never ends, a helper
# that waits for what never comes) fails after this many seconds, with its
# cleanups run, so that the helpers it started end with it: ctest's own
# limit would end this process alone, and much later. Far above what any
# case takes, under a loaded Wine too.
LIMIT = int(os.environ.get("PERSTAM_CASE_LIMIT") or
            (1500 if os.environ.get("PERSTAM_RUNNER") else 600))


class Hung(Exception):
    pass


def hung(signum, frame):
    raise Hung("the case did not end within %d s" % LIMIT)


def main(name):
    suite = unittest.defaultTestLoader.loadTestsFromName(name)
    signal.signal(signal.SIGALRM, hung)
    signal.alarm(LIMIT)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    signal.alarm(0)
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    if not result.skipped:
        return 0
    whole = all(not isinstance(test, unittest.case._SubTest)
                for test, _ in result.skipped)
    if not expected_skips.check("e2e." + name, [why for _, why in
                                                result.skipped]):
        return 1
    return SKIPPED if whole and len(result.skipped) >= result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
