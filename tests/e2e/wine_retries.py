"""The Wine retries of one run of the suite (see harness.retried).

    wine_retries.py clear LOG   before the first case: no retries yet
    wine_retries.py check LOG   after the last: lists them, and fails when
                                there are more than MAX_RETRIES

A retry is taken on trust that Wine, not the program, ended the run; a few
in a run of the suite are Wine under load, many are a program that fails
now and then (README, "The Windows program").
"""
import os
import sys

MAX_RETRIES = 3


def main(what, log):
    if what == "clear":
        if os.path.exists(log):
            os.remove(log)
        return 0
    notes = []
    if os.path.exists(log):
        with open(log) as f:
            notes = [line.rstrip("\n") for line in f if line.strip()]
    for note in notes:
        print(note)
    print("%d Wine retr%s in this run of the suite (at most %d allowed)"
          % (len(notes), "y" if len(notes) == 1 else "ies", MAX_RETRIES))
    return 1 if len(notes) > MAX_RETRIES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
