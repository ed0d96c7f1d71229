"""A ledger with more than one name (a hard link): a re-stamp in place
changes it under every name, so a repair takes it only when every one of
its names lies in the trees given, and then once. A hard-linked snapshot
of the office outside the trees is refused and left as it was; so is a
root-only file that an unprivileged account linked into her folder where
the kernel lets anyone link another's file."""
import json
import os
import subprocess
import unittest

import harness
from harness import cp852, ledger
from test_repair import C, DONE, REFUSED, SEP, RepairCase
from test_shared_server import NOBODY, PYTHON, ROOT_RUN

OTHER_NAMES = ("plik ma też inne nazwy (dowiązania twarde) poza naprawianymi "
               "katalogami, a PERSTAM zmieniłby go i pod nimi.")


class HardLinks(RepairCase):
    def put(self, relative, data):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read_file(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_a_snapshot_outside_the_trees_is_refused_and_left_as_it_was(self):
        original = ledger(3, month=7, seed=21)
        alone = ledger(2, month=7, seed=22)
        linked = self.put("biuro/a/2008K880.6", original)
        single = self.put("biuro/b/2008K880.6", alone)
        # A snapshot as rsnapshot makes one: every file a second name.
        subprocess.run(["cp", "-al", "biuro", "migawka"], cwd=self.dir,
                       check=True, timeout=60)
        os.unlink(self.path("migawka/b/2008K880.6"))
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(REFUSED, rc, out)
        self.assertIn(cp852("Pomijam biuro%sa%s2008K880.6: %s\r\n"
                            % (SEP, SEP, OTHER_NAMES)), out)
        self.assertIn(cp852("Naprawiono biuro%sb%s2008K880.6\r\n"
                            % (SEP, SEP)), out)
        self.assertIn(cp852("Plików pominiętych:                 1\r\n"), out)
        self.assertEqual(original, self.read_file(linked))
        self.assertEqual(original,
                         self.read_file(self.path("migawka/a/2008K880.6")))
        self.assertEqual(harness.restamped(alone, 6, 2008),
                         self.read_file(single))
        # Given as a tree too, the snapshot's name is met: repaired once.
        rc, out = self.repair("--backup=kopie", "--yes", "--json", "biuro",
                              "migawka")
        self.assertEqual(DONE, rc, out)
        doc = json.loads(out)
        self.assertEqual([(p["path"], p["action"]) for p in doc["plan"]],
                         [("biuro%sa%s2008K880.6" % (SEP, SEP), "repair")])
        self.assertEqual(harness.restamped(original, 6, 2008),
                         self.read_file(self.path("migawka/a/2008K880.6")))

    def test_both_names_in_one_tree_repaired_once(self):
        original = ledger(3, month=7, seed=23)
        first = self.put("biuro/a/2008K880.6", original)
        os.makedirs(self.path("biuro/z"))
        os.link(first, self.path("biuro/z/2008K880.6"))
        rc, out = self.repair("--backup=kopie", "--yes", "--json", "biuro")
        self.assertEqual(DONE, rc, out)
        doc = json.loads(out)
        self.assertEqual([(p["path"], p["action"]) for p in doc["plan"]],
                         [("biuro%sa%s2008K880.6" % (SEP, SEP), "repair")])
        self.assertEqual(doc["repaired"], 1)
        self.assertEqual(harness.restamped(original, 6, 2008),
                         self.read_file(first))


# The attacker's link is made in a file system of the test's own: a tmpfs
# mounted in a mount namespace kept by a helper, which every command of
# the case enters, and which goes with the helper.
KEEPER = 'mount -t tmpfs -o mode=0755,size=16m perstam-links "$1" && ' \
         'echo ready && exec cat'


@ROOT_RUN
class HardLinkAttack(RepairCase):
    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        self.fs = self.path("fs")
        os.mkdir(self.fs, 0o755)
        keeper = harness.helper(
            self, ["unshare", "--mount", "--propagation", "private", "sh",
                   "-c", KEEPER, "sh", self.fs],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if harness.line_within(self, keeper.stdout, "keeper") != b"ready\n":
            self.skipTest("no mount namespace of the test's own here")
        self.ns = "/proc/%d/ns/mnt" % keeper.pid
        self.root = "/proc/%d/root" % keeper.pid
        # The kernel's rule that one may link only one's own files is for
        # the whole system: turned off for the case alone, and put back
        # whatever happens.
        setting = "/proc/sys/fs/protected_hardlinks"
        with open(setting) as f:
            before = f.read()
        try:
            with open(setting, "w") as f:
                f.write("0")
        except OSError as e:
            self.skipTest("fs.protected_hardlinks cannot be set here: %s" % e)

        def put_back():
            with open(setting, "w") as f:
                f.write(before)
        self.addCleanup(put_back)

    def inside(self, relative):
        """The name, as the test (root, outside the namespace) reaches it."""
        return self.root + os.path.join(self.fs, relative)

    def enter(self, argv, user=None, **kw):
        # Into the namespace at the keeper's root: in a chroot, the
        # namespace's own root is the host's, where the case is not.
        prefix = ["nsenter", "--mount=" + self.ns, "--root=" + self.root,
                  "--wdns=" + self.fs]
        if user is not None:
            prefix += ["--setuid=%d" % user, "--setgid=%d" % user]
        return subprocess.run(prefix + argv, stdin=subprocess.DEVNULL,
                              timeout=120, **kw)

    def test_a_root_only_file_linked_into_a_staff_folder_is_refused(self):
        os.mkdir(self.inside("tajne"), 0o755)
        secret = self.inside("tajne/2008K880.6")
        secret_data = ledger(3, month=7, seed=77)
        with open(secret, "wb") as f:
            f.write(secret_data)
        os.chmod(secret, 0o600)
        for folder in ("biuro", "biuro/a", "biuro/b"):
            os.mkdir(self.inside(folder))
            os.chown(self.inside(folder), NOBODY, NOBODY)
        own = self.inside("biuro/b/2008K880.6")
        own_data = ledger(2, month=7, seed=78)
        with open(own, "wb") as f:
            f.write(own_data)
        os.chown(own, NOBODY, NOBODY)
        self.enter([PYTHON, "-I", "-c",
                    "import os; os.link('tajne/2008K880.6', "
                    "'biuro/a/2008K880.6')"], user=NOBODY, check=True)
        self.assertEqual(2, os.stat(secret).st_nlink)
        p = self.enter([self.repair_exe, "--backup=kopie", "--yes", "biuro"],
                       env=C, stdout=subprocess.PIPE)
        out = p.stdout
        self.assertEqual(REFUSED, p.returncode, out)
        self.assertIn(cp852("Pomijam biuro/a/2008K880.6: %s\r\n"
                            % OTHER_NAMES), out)
        with open(secret, "rb") as f:
            self.assertEqual(secret_data, f.read(),
                             "the root-only file was re-stamped")
        for top, _, files in os.walk(self.inside("kopie")):
            for name in files:
                with open(os.path.join(top, name), "rb") as f:
                    self.assertNotEqual(secret_data, f.read(),
                                        "the root-only file was copied")
        # Her own ledger is repaired all the same.
        with open(own, "rb") as f:
            self.assertEqual(harness.restamped(own_data, 6, 2008), f.read())


if __name__ == "__main__":
    unittest.main()
