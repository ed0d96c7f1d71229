// What a run killed while perstam ran leaves beside a file, and the next
// run or undo on that tree: only a directory plainly left by a run of ours
// is removed; anything else under such a name is left where it is, and
// said, whatever is swapped in meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <string>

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

}  // namespace
