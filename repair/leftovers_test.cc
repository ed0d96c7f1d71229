// What a run killed while perstam ran leaves beside a file, and the next
// run or undo on that tree: only a directory plainly left by a run of ours
// is removed; anything else under such a name is left where it is, and
// said, whatever is swapped in meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "repair/leftovers.h"
#include "repair/report.h"
#include "repair/run_lock.h"
#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr char kOurs[] = ".kprnapraw-perstam-00112233445566778899aabbccddeeff";

struct Scene {
  Office office = SmallOffice(2);
  FakePlatform os;
  const OfficeLedger& ledger = office.ledgers[0];
  std::string client = ledger.path.substr(0, ledger.path.rfind(kPathSeparator));
  std::string left = Under(client, {kOurs});
  std::string second = Under(left, {"2008K880.6"});

  Scene() {
    office.Put(os);
    office.PlayPerstam(os);
  }
  // The directory a killed run left: its second name of the ledger.
  void Leave() {
    os.files[left].isDirectory = true;
    os.files[second].data = ledger.original;
    os.files[second].sameAs = ledger.path;
  }
  std::string Removed() const {
    return "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: " +
           left + "\r\n";
  }
  std::string Kept(const std::string& path, const std::string& why) const {
    return "Pozostawiono " + path + ": " + why + "\r\n";
  }
};

struct KeptCase {
  const char* name;
  std::function<void(Scene&)> make;
  const char* why;  // as said, code page 852
};

const KeptCase kKept[] = {
    {"another user's directory of the same shape",
     [](Scene& s) {
       s.Leave();
       s.os.files[s.left].othersOwn = true;
     },
     "nale\xBEy do innego u\xBEytkownika."},
    {"one its group may look in",
     [](Scene& s) {
       s.Leave();
       s.os.files[s.left].permissions = 0750;
     },
     "mog\xA5 do niego zagl\xA5" "da\x86 inni."},
    {"one holding more than the ledger's second name",
     [](Scene& s) {
       s.Leave();
       s.os.files[Under(s.left, {"notatki.txt"})].data.assign(1, 'x');
     },
     "zawiera co\x98 innego ni\xBE drug\xA5 nazw\xA9 pliku ksi\xA9gi."},
    {"one holding a name that is no ledger's",
     [](Scene& s) {
       s.os.files[Under(s.left, {"notatki.txt"})].data.assign(1, 'x');
     },
     "zawiera co\x98 innego ni\xBE drug\xA5 nazw\xA9 pliku ksi\xA9gi."},
    {"one whose ledger name is a link",
     [](Scene& s) {
       s.os.files[s.left].isDirectory = true;
       s.os.files[s.second].linkTo = s.ledger.path;
     },
     "zawiera co\x98 innego ni\xBE drug\xA5 nazw\xA9 pliku ksi\xA9gi."},
    {"one holding the only name of a file",
     [](Scene& s) {
       s.os.files[s.left].isDirectory = true;
       s.os.files[s.second].data = s.ledger.original;
     },
     "zawiera jedyn\xA5 nazw\xA9 pliku ksi\xA9gi."},
    {"a link to a directory",
     [](Scene& s) { s.os.files[s.left].isLinkedDirectory = true; },
     "jest dowi\xA5zaniem."},
    {"a file",
     [](Scene& s) { s.os.files[s.left].data.assign(3, 'x'); },
     "to nie jest katalog."},
};

TEST(Leftovers, ARunRemovesTheDirectoryAKilledRunLeftAndNothingElse) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "holding the second name");
    Scene s;
    s.Leave();
    if (empty) s.os.files.erase(s.second);
    ASSERT_EQ(0, Repair(s.os, s.office));
    EXPECT_TRUE(Has(s.os.console, s.Removed())) << s.os.console;
    EXPECT_EQ(0u, s.os.files.count(s.left));
    EXPECT_EQ(0u, s.os.files.count(s.second));
    // The ledger keeps its own name, and is repaired.
    EXPECT_TRUE(s.ledger.repaired == s.os.files.at(s.ledger.path).data);
  }
}

TEST(Leftovers, WhatCannotBeProvedOursIsLeftAndSaid) {
  for (const KeptCase& c : kKept) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.make(s);
    auto before = s.os.files;
    ASSERT_EQ(0, Repair(s.os, s.office));
    EXPECT_TRUE(Has(s.os.console, s.Kept(s.left, c.why))) << s.os.console;
    EXPECT_FALSE(Has(s.os.console, "Usuni\xA9to")) << s.os.console;
    // Everything under the name is as it was.
    for (const auto& [path, file] : before)
      if (path.rfind(s.left, 0) == 0) {
        ASSERT_EQ(1u, s.os.files.count(path)) << path;
        EXPECT_EQ(file.data, s.os.files.at(path).data) << path;
      }
    EXPECT_TRUE(s.ledger.repaired == s.os.files.at(s.ledger.path).data);
  }
}

TEST(Leftovers, ANameOfThePrefixButNotOurFormIsLeft) {
  Scene s;
  std::string old = Under(s.client, {".kprnapraw-perstam-4242-1"});
  s.os.files[old].isDirectory = true;
  ASSERT_EQ(0, Repair(s.os, s.office));
  EXPECT_TRUE(Has(s.os.console,
                  s.Kept(old, "nazwa nie jest nazw\xA5 katalogu naprawy.")))
      << s.os.console;
  EXPECT_EQ(1u, s.os.files.count(old));
}

// Someone who may write the client's folder swaps the name between the
// cleanup's calls: for a link, or for a directory of her own.
struct RaceCase {
  const char* name;
  const char* call;  // the call before which the swap is made
  bool onLeft;       // of the directory itself, else of the second name
  bool toLink;       // a link, else another directory (hers)
  const char* why;
  // The run's exit: a ledger whose second name is still in a directory
  // left alone has a name the walk cannot count, and is passed over.
  int code;
};

const RaceCase kRaces[] = {
    {"made a link as it is opened", "list", true, true,
     "jest dowi\xA5zaniem.", 1},
    {"another's directory put there as it is opened", "list", true, false,
     "zmieni\x88 si\xA9 w trakcie sprawdzania.", 0},
    {"made a link as it is removed", "remove", true, true,
     "zmieni\x88 si\xA9 w trakcie sprawdzania.", 0},
    {"another's directory put there as it is removed", "remove", true, false,
     "zmieni\x88 si\xA9 w trakcie sprawdzania.", 0},
};

TEST(Leftovers, ANameSwappedBetweenTheCleanupsCallsIsLeft) {
  for (const RaceCase& c : kRaces) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.Leave();
    std::string target = c.onLeft ? s.left : s.second;
    bool done = false;
    FakePlatform* os = &s.os;
    std::string elsewhere = FakePath({"home", "ewa", "schowek"});
    s.os.beforeCall = [&, os](int, const std::string& what,
                              const std::string& file) {
      if (done || what != c.call || file != target) return;
      done = true;
      FakeFile& f = os->files[target];
      if (c.toLink) {
        f.isLinkedDirectory = true;
      } else {
        f.sameAs = elsewhere;
        f.othersOwn = true;
      }
    };
    ASSERT_EQ(c.code, Repair(s.os, s.office)) << s.os.console;
    EXPECT_TRUE(done);
    EXPECT_TRUE(Has(s.os.console, s.Kept(s.left, c.why))) << s.os.console;
    EXPECT_EQ(1u, s.os.files.count(s.left));
    // Swapped before it was opened: nothing in what is there now is
    // touched, a name like the ledger's second one least of all.
    if (std::string(c.call) == "list") {
      EXPECT_EQ(1u, s.os.files.count(s.second));
    }
  }
}

TEST(Leftovers, TheSecondNameSwappedAsItIsRemovedIsLeft) {
  Scene s;
  s.Leave();
  bool done = false;
  FakePlatform* os = &s.os;
  s.os.beforeCall = [&, os](int, const std::string& what,
                            const std::string& file) {
    if (done || what != "remove" || file != s.second) return;
    done = true;
    // Another file of the same name: not the one looked at.
    os->files[s.second].sameAs = FakePath({"home", "ewa", "inna"});
  };
  ASSERT_EQ(0, Repair(s.os, s.office));
  EXPECT_TRUE(done);
  EXPECT_TRUE(Has(s.os.console,
                  s.Kept(s.left, "zmieni\x88 si\xA9 w trakcie sprawdzania.")))
      << s.os.console;
  EXPECT_EQ(1u, s.os.files.count(s.second));
}

TEST(Leftovers, ATreeTheRunCouldNotLockIsNotSwept) {
  // A file system that locks no directory: another run of ours may be
  // using the directory, its perstam at work in it.
  Scene s;
  s.Leave();
  s.os.failCalls.insert({"lockdir", s.office.tree});
  ASSERT_EQ(0, Repair(s.os, s.office)) << s.os.console;
  EXPECT_FALSE(Has(s.os.console, "Usuni\xA9to")) << s.os.console;
  EXPECT_EQ(1u, s.os.files.count(s.second));
  EXPECT_TRUE(s.ledger.repaired == s.os.files.at(s.ledger.path).data);
}

TEST(Leftovers, ADryRunRemovesNothing) {
  Scene s;
  s.Leave();
  ASSERT_EQ(1, Kprnapraw(s.os, {"--backup=" + s.office.backup, "--dry-run",
                                s.office.tree}));
  EXPECT_FALSE(Has(s.os.console, "Usuni\xA9to")) << s.os.console;
  EXPECT_EQ(1u, s.os.files.count(s.second));
}

TEST(Leftovers, TheJsonDocumentTellsWhatWasRemovedAndWhatLeft) {
  Scene s;
  s.Leave();
  std::string hers = Under(s.office.tree, {"b", kOurs});
  s.os.files[hers].isDirectory = true;
  s.os.files[hers].othersOwn = true;
  ASSERT_EQ(0, Kprnapraw(s.os, {"--backup=" + s.office.backup, "--yes",
                                "--json", s.office.tree}));
  nlohmann::json doc = nlohmann::json::parse(s.os.console);
  nlohmann::json expected = nlohmann::json::array();
  expected.push_back({{"path", s.left}, {"action", "removed"}});
  expected.push_back({{"path", hers}, {"action", "kept"}, {"reason", "owner"}});
  EXPECT_EQ(expected, doc["leftovers"]) << s.os.console;
}

TEST(Leftovers, AnUndoRemovesWhatARunLeftAndAnUnwalkedTreeSaysNothing) {
  Scene s;
  ASSERT_EQ(0, Repair(s.os, s.office));
  EXPECT_FALSE(Has(s.os.console, "Pozostawiono")) << s.os.console;
  s.Leave();
  // The undo locks, and so sweeps, a tree it finds there.
  s.os.files[s.office.tree].isDirectory = true;
  ASSERT_EQ(0, Undo(s.os, s.office));
  EXPECT_TRUE(Has(s.os.console, s.Removed())) << s.os.console;
  EXPECT_EQ(0u, s.os.files.count(s.left));
  EXPECT_TRUE(s.ledger.original == s.os.files.at(s.ledger.path).data);
}

// The text with each '/' the system's separator: the lines below are
// written with POSIX paths.
std::string InSystemPaths(std::string text) {
  std::replace(text.begin(), text.end(), '/', kPathSeparator);
  return text;
}

// The sweep lists several folders at once. An office of clients with
// folders below them, leftovers at several depths, and answers that come
// back sooner the later the client is in the walk's order.
struct WideOffice {
  FakePlatform os;
  std::string tree = FakePath({"home", "kpr", "biuro"});

  static std::string Ours(char c) {
    return ".kprnapraw-perstam-" + std::string(32, c);
  }
  std::string Path(std::initializer_list<std::string> names) const {
    return Under(tree, names);
  }
  void Left(const std::string& path) { os.files[path].isDirectory = true; }

  WideOffice() {
    for (const char* client : {"a", "b", "c", "d", "e", "f", "g"}) {
      os.files[Path({client, "2008K880.6"})].data.assign(1, 'x');
      os.files[Path({client, "2009", "2009K880.1"})].data.assign(1, 'x');
    }
    Left(Path({Ours('3')}));
    Left(Path({"a", Ours('5')}));
    Left(Path({"a", Ours('1')}));
    // Another's: kept.
    Left(Path({"a", Ours('9')}));
    os.files[Path({"a", Ours('9')})].othersOwn = true;
    Left(Path({"c", "2009", Ours('2')}));
    Left(Path({"c", ".kprnapraw-perstam-x"}));
    Left(Path({"d", "x", "y", Ours('4')}));
    Left(Path({"d", "x", Ours('6')}));
    // A file: kept.
    os.files[Path({"g", Ours('7')})].data.assign(1, 'x');
    Left(Path({"f", "2009", Ours('8')}));
  }

  // Later clients answer sooner, deeper folders later still.
  static unsigned Late(const std::string&, const std::string& file) {
    size_t at = file.find(InSystemPaths("/biuro/"));
    if (at == std::string::npos || file.size() < at + 8) return 50;
    unsigned late = static_cast<unsigned>('h' - file[at + 7]) * 300;
    return late + static_cast<unsigned>(file.size() % 5) * 100;
  }

  // The sweep of the office, `inFlight` folders at once.
  void Sweep(size_t inFlight) {
    Report report;
    std::vector<LockedTree> trees = {{tree, false}};
    LockTrees(trees, report);
    os.console.clear();
    ClearLeftovers(trees, {}, report, inFlight);
  }
};

// The lines a sweep of WideOffice says, in this order: depth first, each
// folder's own leftovers by name, then its subfolders by name.
const char kWideTold[] =
    "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
    "/home/kpr/biuro/.kprnapraw-perstam-33333333333333333333333333333333\r\n"
    "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
    "/home/kpr/biuro/a/.kprnapraw-perstam-11111111111111111111111111111111\r\n"
    "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
    "/home/kpr/biuro/a/.kprnapraw-perstam-55555555555555555555555555555555\r\n"
    "Pozostawiono "
    "/home/kpr/biuro/a/.kprnapraw-perstam-99999999999999999999999999999999: "
    "nale\xBEy do innego u\xBEytkownika.\r\n"
    "Pozostawiono /home/kpr/biuro/c/.kprnapraw-perstam-x: "
    "nazwa nie jest nazw\xA5 katalogu naprawy.\r\n"
    "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
    "/home/kpr/biuro/c/2009/.kprnapraw-perstam-22222222222222222222222222222222\r\n"
    "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
    "/home/kpr/biuro/d/x/.kprnapraw-perstam-66666666666666666666666666666666\r\n"
    "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
    "/home/kpr/biuro/d/x/y/.kprnapraw-perstam-44444444444444444444444444444444\r\n"
    "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
    "/home/kpr/biuro/f/2009/.kprnapraw-perstam-88888888888888888888888888888888\r\n"
    "Pozostawiono "
    "/home/kpr/biuro/g/.kprnapraw-perstam-77777777777777777777777777777777: "
    "to nie jest katalog.\r\n";

TEST(LeftoversInFlight, TheWalksOrderWhateverOrderTheListingsEndIn) {
  for (size_t inFlight : {size_t{1}, size_t{3}, size_t{32}}) {
    SCOPED_TRACE(inFlight);
    WideOffice w;
    w.os.delay = WideOffice::Late;
    // The first client's listing waits for another call beside it: none
    // comes while folders are listed one after another.
    if (inFlight > 1) {
      w.os.awaitCompany = "entries";
      w.os.awaitCompanyFile = w.Path({"a"});
    }
    w.Sweep(inFlight);
    EXPECT_EQ(InSystemPaths(kWideTold), w.os.console);
    if (inFlight > 1) {
      EXPECT_LE(2, w.os.maxInFlight);
    }
    EXPECT_GE(static_cast<int>(inFlight), w.os.maxInFlight);
    // Removed and kept as said.
    EXPECT_EQ(0u, w.os.files.count(w.Path({"a", WideOffice::Ours('1')})));
    EXPECT_EQ(0u, w.os.files.count(
                      w.Path({"d", "x", "y", WideOffice::Ours('4')})));
    EXPECT_EQ(1u, w.os.files.count(w.Path({"a", WideOffice::Ours('9')})));
    EXPECT_EQ(1u, w.os.files.count(w.Path({"g", WideOffice::Ours('7')})));
    EXPECT_EQ(0, w.os.openDirectories);
  }
}

// A removal refused, or a folder that cannot be opened or read, midway:
// only that one is left (and a folder not listed, all below it), the rest
// of the sweep as ever, in its order. A folder or a leftover that found no
// handle left, while other folders were held for what follows, is tried
// again once nothing else is under way: nothing is lost.
TEST(LeftoversInFlight, AFailureMidwayCostsOnlyItsOwnPart) {
  const std::string cOwn = InSystemPaths(
      "Pozostawiono /home/kpr/biuro/c/.kprnapraw-perstam-x: "
      "nazwa nie jest nazw\xA5 katalogu naprawy.\r\n");
  const std::string c2009 = InSystemPaths(
      "Usuni\xA9to katalog, kt\xA2ry zostawi\x88" "a przerwana naprawa: "
      "/home/kpr/biuro/c/2009/.kprnapraw-perstam-22222222222222222222222222222222\r\n");
  const std::string leftover = Under(
      FakePath({"home", "kpr", "biuro"}), {"c", "2009", WideOffice::Ours('2')});
  const std::string c = FakePath({"home", "kpr", "biuro", "c"});
  struct Case {
    const char* name;
    const char* what;
    std::string file;
    OsCode code;
    bool once;           // fails the first time only
    std::string cTold;   // what is said of c and below it
    bool leftoverGone;
  };
  const Case cases[] = {
      {"a removal refused", "remove", leftover, 1117, false,
       cOwn + InSystemPaths(
                  "Pozostawiono "
                  "/home/kpr/biuro/c/2009/.kprnapraw-perstam-22222222222222222222222222222222: "
                  "b\x88\xA5" "d systemu nr 1117.\r\n"),
       false},
      {"a folder that cannot be opened", "list", c, 1117, false, "", false},
      {"a folder that cannot be read", "entries", c, 1117, false, "", false},
      {"no handle for a folder, once", "list", c, 4, true, cOwn + c2009,
       true},
      {"no handle for a leftover, once", "list", leftover, 4, true,
       cOwn + c2009, true},
  };
  for (const Case& k : cases) {
    for (size_t inFlight : {size_t{1}, size_t{8}}) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(inFlight));
      WideOffice w;
      w.os.delay = WideOffice::Late;
      w.os.faultCode = k.code;
      w.os.failCalls.insert({k.what, k.file});
      int tries = 0;
      FakePlatform* os = &w.os;
      w.os.beforeCall = [&, os](int, const std::string& what,
                                const std::string& file) {
        if (what != k.what || file != k.file) return;
        if (++tries > 1 && k.once) os->failCalls.clear();
      };
      w.Sweep(inFlight);
      std::string expected = InSystemPaths(kWideTold);
      size_t at = expected.find(cOwn + c2009);
      ASSERT_NE(std::string::npos, at);
      expected.replace(at, cOwn.size() + c2009.size(), k.cTold);
      EXPECT_EQ(expected, w.os.console);
      EXPECT_EQ(k.leftoverGone ? 0u : 1u, w.os.files.count(leftover));
      // What follows is swept all the same.
      EXPECT_EQ(0u, w.os.files.count(
                        w.Path({"f", "2009", WideOffice::Ours('8')})));
      EXPECT_EQ(0, w.os.openDirectories);
    }
  }
}

// An office wider than the listings may run ahead: the folders held open
// at once stay a few times the listings, not the office's folders.
TEST(LeftoversInFlight, FoldersHeldOpenAreFew) {
  auto wide = [](FakePlatform& os) {
    for (int i = 0; i < 300; ++i) {
      std::string client = FakePath({"home", "kpr", "biuro", std::to_string(1000 + i)});
      os.files[Under(client, {"2008K880.6"})].data.assign(1, 'x');
      os.files[Under(client, {"2009", "2010", "2009K880.1"})].data.assign(1, 'x');
      os.files[Under(client, {"2009", WideOffice::Ours('a')})].isDirectory =
          true;
    }
  };
  {
    FakePlatform os;
    wide(os);
    // The first clients answer last.
    os.delay = [](const std::string&, const std::string& file) {
      return file.find(InSystemPaths("/biuro/100")) != std::string::npos
                 ? 2000u
                 : 0u;
    };
    Report report;
    std::vector<LockedTree> trees = {{FakePath({"home", "kpr", "biuro"}), false}};
    LockTrees(trees, report);
    os.console.clear();
    ClearLeftovers(trees, {}, report, 4);
    size_t told = 0;
    for (size_t at = 0; (at = os.console.find("Usuni\xA9to", at)) !=
                        std::string::npos;
         ++at)
      ++told;
    EXPECT_EQ(300u, told);
    EXPECT_EQ(std::string::npos, os.console.find("Pozostawiono"));
    // Four listings, sixteen folders ahead, and the office itself.
    EXPECT_GE(21, os.maxOpenDirectories);
    EXPECT_EQ(0, os.openDirectories);
  }
}

}  // namespace
