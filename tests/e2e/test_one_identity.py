"""One file, one identity: a ledger with a name in each of two trees given
to one run (a hard link) is planned, backed up, re-stamped, counted and
undone once, under the name met first, whatever the other name."""
import json
import os
import unittest

import harness
from harness import ledger
from test_repair import RepairCase, DONE, SEP

# Under Wine the hard link made here is one file to the Windows build too:
# its volume and file index, and its count of names.
class OneIdentity(RepairCase):
    def test_a_file_with_a_name_in_two_trees_is_done_once(self):
        os.makedirs(self.path("biuro/a"))
        os.makedirs(self.path("archiwum/a"))
        first = self.path("biuro/a/2008K880.6")
        with open(first, "wb") as f:
            f.write(ledger(3, month=7, seed=11))
        original = ledger(3, month=7, seed=11)
        os.link(first, self.path("archiwum/a/2008K880.6"))
        rc, out = self.repair("--backup=kopie", "--yes", "--json", "biuro",
                              "archiwum")
        self.assertEqual(DONE, rc, out)
        doc = json.loads(out)
        self.assertEqual([p["path"] for p in doc["plan"]],
                         ["biuro%sa%s2008K880.6" % (SEP, SEP)])
        self.assertEqual(doc["totals"]["files"], 1)
        self.assertEqual(doc["totals"]["files_to_repair"], 1)
        self.assertEqual(doc["repaired"], 1)
        run, = self.run_directories()
        copies = [c for c in self.files_under(
            os.path.join(self.path("kopie"), run))
            if not c.endswith(b"journal.jsonl")]
        self.assertEqual(len(copies), 1, copies)
        with open(first, "rb") as f:
            repaired = f.read()
        self.assertNotEqual(original, repaired)
        # Nothing left to change under either name.
        rc, out = self.repair("--backup=kopie", "--dry-run", "--json",
                              "biuro", "archiwum")
        self.assertEqual(json.loads(out)["totals"]["dates_to_change"], 0)
        # One undo puts it back; a second changes nothing.
        journal = os.path.join("kopie", run, "journal.jsonl")
        rc, out = self.repair("--undo=" + journal)
        self.assertEqual(DONE, rc, out)
        with open(first, "rb") as f:
            self.assertEqual(original, f.read())
        self.repair("--undo=" + journal)
        with open(first, "rb") as f:
            self.assertEqual(original, f.read())


if __name__ == "__main__":
    unittest.main()
