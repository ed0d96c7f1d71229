// What the undo and --verify tell at each of their ends, in the console's
// words and in the JSON document, byte for byte: a journal that is none, a
// forged line, a journal others could have written, a later run in the
// way, a journal or a copy that cannot be read, a run directory that is
// not there, a run with no copies, and the plain ends. Each case is run
// both ways on the same fake office, so that the two stay in step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

// One row of the tables below. `set` gets the office just after its repair and changes only the
// fake platform, as the office is const; it returns the arguments without --json, which Check adds
// for its second pass. `set` is therefore called twice for a row, each time on a new platform, and
// must leave nothing behind outside it.
struct Told {
  // Goes into the trace of each pass, so a failed comparison names its row and whether words or
  // JSON were asked for.
  const char* name;
  // Makes the office's state for the case; the arguments to run with.
  std::function<std::vector<std::string>(FakePlatform&, const Office&)> set;
  // One code for both passes, so it must agree with the exit_code closing `json`. In these tables
  // 0 is a plain end, 1 is something left alone, unmatched or damaged, and 2 is a refusal or a
  // failure of the journal or its run directory.
  int exitCode;
  // Non-ASCII letters are single bytes written as hex escapes. The literal is broken after an
  // escape because a hex escape swallows every hex digit that follows: "\xA2cono" would be read as
  // \xA2c and then "ono", hence "\xA2""cono". Lines end in \r\n.
  std::string console;  // in words
  // Top-level fields stand in the order they are told, but the keys inside a nested object are
  // sorted by nlohmann::json: Forged builds its error as what, line, reason, path, and it is
  // printed as line, path, reason, what.
  std::string json;     // with --json
};

// One office of two files, repaired once.
void Repaired(FakePlatform& os, Office& office) {
  // The office is filled in through a parameter because the ASSERT_EQ below returns from the
  // function on failure, which gtest allows only where the return type is void.
  office = SmallOffice(2, 1);
  office.Put(os);
  office.PlayPerstam(os);
  // A failure here leaves this helper alone: Check goes on with the row, and its own comparisons
  // are likely to fail after it. Look at this message first.
  ASSERT_EQ(0, Repair(os, office)) << os.console;
}

// No path follows, so u.only stays empty and Wanted() takes in each file of the run; a row that
// narrows the undo appends its paths to this vector.
std::vector<std::string> UndoOf(const Office& office) {
  return {"--undo=" + office.JournalPath()};
}

std::vector<std::string> VerifyOf(const Office& office) {
  return {"--verify=" + office.JournalPath()};
}

// The expected text with each '/' the system's separator, escaped as JSON
// escapes it in a document: the cases are written with POSIX paths.
std::string InSystemPaths(const std::string& text, bool json) {
  // With '/' as the separator the expected text already reads as the program prints it.
  if (kPathSeparator == '/') return text;
  std::string native;
  for (char c : text) {
    // Each '/' is replaced wherever it stands, so an expected text may hold one only as a path's
    // separator.
    if (c != '/') {
      native += c;
      continue;
    }
    // A backslash must itself be escaped in a JSON string, so there "/home" becomes two
    // backslashes and "home"; on the console it gets one.
    if (json) native += '\\';
    native += kPathSeparator;
  }
  return native;
}

// Runs a row in words and then as JSON. Both passes start from a new platform and a newly repaired
// office, since an undo changes the files and the journal, and a second one on the same office
// would meet another state.
void Check(const Told& c) {
  for (bool json : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (json ? ", JSON" : ", words"));
    FakePlatform os;
    Office office;
    Repaired(os, office);
    // Called after the repair, so the failures and hooks it sets strike the undo or the verify and
    // not the repair that made the journal.
    std::vector<std::string> arguments = c.set(os, office);
    if (json) arguments.insert(arguments.begin(), "--json");
    int rc = Kprnapraw(os, arguments);
    // EXPECT and not ASSERT, so that a wrong exit code still lets the text be compared and the
    // other pass run.
    EXPECT_EQ(c.exitCode, rc) << os.console;
    EXPECT_EQ(InSystemPaths(json ? c.json : c.console, json), os.console);
  }
}

// A line added to the run's journal.
void AddLine(FakePlatform& os, const Office& office, const std::string& line) {
  // Relies on the journal ending in a newline; otherwise the new text would join the run's last
  // line. The repair of this office writes nine lines, so the line added here is the tenth, the
  // number the forged rows expect.
  os.files[office.JournalPath()].data += line + "\n";
}

// The run's journal as if it had backed up the office's first file alone.
void OnlyTheFirstFile(FakePlatform& os, const Office& office) {
  std::string& text = os.files[office.JournalPath()].data;
  std::string kept;
  for (const nlohmann::json& line : JournalLines(text)) {
    // Only the backed_up line is dropped, and the file's other lines stay: that line alone gives
    // the copy's name, size and digest, without which the undo has nothing to put back.
    // is_object() comes first because value() throws on anything that is not an object.
    if (line.is_object() && line.value("step", "") == "backed_up" &&
        line.value("path", "") == office.ledgers[1].path)
      continue;
    // The line is written anew from its parsed form, so its bytes may differ from the run's while
    // its contents do not.
    kept += line.dump() + "\n";
  }
  text = kept;
}

// Every `fail` call on `file` fails once `seen` calls of `after` on it
// were made: a call of the second reading, say, where the first makes the
// same ones.
void FailOnceSeen(FakePlatform& os, const std::string& file,
                  const std::string& after, int seen,
                  const std::string& fail) {
  // Shared and on the heap because the hook outlives this function, and because copies of the
  // std::function must go on with one count.
  auto count = std::make_shared<int>(0);
  // A pointer, since [=] would capture the reference `os` by copying the whole platform, and the
  // failure would be set on the copy. The hook lives inside the platform it points to, so the
  // pointer stays good.
  FakePlatform* fake = &os;
  os.beforeCall = [=](int call, const std::string& what,
                      const std::string& on) {
    if (on != file) return;
    // Counting comes before the test, so the call that brings the count to `seen` already arms the
    // failure. With "open", 2, "read", the first reading opens the journal at 1 and its reads
    // pass; the second open makes 2, and each read after it fails.
    if (what == after) ++*count;
    if (what == fail && *count >= seen) fake->failAlso.insert(call);
  };
}

// The rows fall in two kinds. A refusal before the files begin gives an error and the exit code,
// with no figures; once the files have begun the figures follow, even when the journal then fails.
TEST(UndoTold, EachEndInWordsAndInJson) {
  const Told cases[] = {
      {"both put back",
       [](FakePlatform&, const Office& office) { return UndoOf(office); },
       0,
       "Przywr\xA2""cono /home/kpr/biuro/a/2008K880.6\r\n"
       "Przywr\xA2""cono /home/kpr/biuro/b/2008K880.5\r\n"
       "\r\n"
       "Plik\xA2""w przywr\xA2""conych:               2\r\n"
       "Plik\xA2""w pomini\xA9""tych:                 0\r\n",
       "{\"results\":[{\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"result\":\"restored\"},{\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"result\":\"restored\"}],\"restored\":2,\"left_alone\":0,\"damaged_lines\":0,\"exit_code\":0}\r\n"},
      {"both put back, dry run",
       [](FakePlatform&, const Office& office) {
         std::vector<std::string> a = UndoOf(office);
         // The ending keeps its shape, but the results say would_restore, the figure is to_restore
         // and dry_run leads the document.
         a.push_back("--dry-run");
         return a;
       },
       0,
       "Do przywr\xA2""cenia: /home/kpr/biuro/a/2008K880.6\r\n"
       "Do przywr\xA2""cenia: /home/kpr/biuro/b/2008K880.5\r\n"
       "\r\n"
       "Plik\xA2""w do przywr\xA2""cenia:             2\r\n"
       "Plik\xA2""w pomini\xA9""tych:                 0\r\n"
       "Pr\xA2""ba (--dry-run): nic nie zmieniono.\r\n",
       "{\"dry_run\":true,\"results\":[{\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"result\":\"would_restore\"},{\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"result\":\"would_restore\"}],\"to_restore\":2,\"left_alone\":0,\"damaged_lines\":0,\"exit_code\":0}\r\n"},
      {"one changed since, one unchanged",
       [](FakePlatform& os, const Office& office) {
         // One flipped bit makes the file neither what the repair left nor what it was before, so
         // it is left alone and the exit code is 1.
         os.files[office.ledgers[0].path].data[7] ^= 1;
         // Already as before the repair: told as unchanged, but counted neither as put back nor as
         // left alone, hence the figures 0 and 1.
         os.files[office.ledgers[1].path].data = office.ledgers[1].original;
         return UndoOf(office);
       },
       1,
       "Pomijam /home/kpr/biuro/a/2008K880.6: plik zmieni\x88"" si\xA9"" po naprawie.\r\n"
       "Bez zmian (taki jak przed napraw\xA5""): /home/kpr/biuro/b/2008K880.5\r\n"
       "\r\n"
       "Plik\xA2""w przywr\xA2""conych:               0\r\n"
       "Plik\xA2""w pomini\xA9""tych:                 1\r\n",
       "{\"results\":[{\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"result\":\"changed_since\"},{\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"result\":\"unchanged\"}],\"restored\":0,\"left_alone\":1,\"damaged_lines\":0,\"exit_code\":1}\r\n"},
      {"not a journal",
       [](FakePlatform& os, const Office& office) {
         // Text that is no JSON reaches ReadFirst as a null line. As the first line it means no
         // journal at all, because TakeTrees finds no trees; further down it would only be counted
         // as damaged.
         os.files[office.JournalPath()].data = "kowalski\n";
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: /home/kpr/kopie/20080615-123456/journal.jsonl nie jest dziennikiem naprawy (brak wiersza started).\r\n"
       "Nic nie zmieniono.\r\n",
       "{\"error\":{\"path\":\"/home/kpr/kopie/20080615-123456/journal.jsonl\",\"what\":\"not_a_journal\"},\"exit_code\":2}\r\n"},
      {"a forged path",
       [](FakePlatform& os, const Office& office) {
         // TakeLine judges the path before the step, so a mere planned line is enough to have the
         // whole journal refused, its nine good lines included.
         AddLine(os, office,
                 R"({"step":"planned","path":"/etc/passwd"})");
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: dziennik /home/kpr/kopie/20080615-123456/journal.jsonl odrzucono: wiersz 10: \x98""cie\xBE""ka spoza naprawianych katalog\xA2""w.\r\n"
       "Nic nie zmieniono.\r\n",
       "{\"error\":{\"line\":10,\"path\":\"/home/kpr/kopie/20080615-123456/journal.jsonl\",\"reason\":\"path\",\"what\":\"forged\"},\"exit_code\":2}\r\n"},
      {"a forged backup",
       [](FakePlatform& os, const Office& office) {
         // The path lies within the tree and the size and digest are well formed, so only the
         // copy's name, which climbs out of the run directory, can be what is refused. The file
         // a/x need not exist.
         AddLine(os, office,
                 R"({"step":"backed_up","path":"/home/kpr/biuro/a/x",)"
                 R"("backup":"../x","size":1,"sha256":")" +
                     std::string(64, '0') + "\"}");
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: dziennik /home/kpr/kopie/20080615-123456/journal.jsonl odrzucono: wiersz 10: kopia spoza katalogu naprawy.\r\n"
       "Nic nie zmieniono.\r\n",
       "{\"error\":{\"line\":10,\"path\":\"/home/kpr/kopie/20080615-123456/journal.jsonl\",\"reason\":\"backup\",\"what\":\"forged\"},\"exit_code\":2}\r\n"},
      {"a run directory another owns",
       [](FakePlatform& os, const Office& office) {
         // CheckTrust tells the name that is not kept, here the directory above the journal, so
         // the JSON path is the directory's and not the journal's.
         os.guards[office.RunDirectory()] = NameGuard::Owner;
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: dziennik /home/kpr/kopie/20080615-123456/journal.jsonl odrzucono: /home/kpr/kopie/20080615-123456 nale\xBE""y do innego u\xBE""ytkownika ni\xBE"" root i uruchamiaj\xA5""cy.\r\n"
       "Nic nie zmieniono.\r\n",
       "{\"error\":{\"path\":\"/home/kpr/kopie/20080615-123456\",\"reason\":\"owner\",\"what\":\"untrusted\"},\"exit_code\":2}\r\n"},
      {"a journal that cannot be read",
       [](FakePlatform& os, const Office& office) {
         // In words this end lacks the line saying nothing was changed: JournalUnreadable ends the
         // process itself there and reaches Stop, which says that line, only for JSON.
         os.failCalls.insert({"read", office.JournalPath()});
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: nie mo\xBE""na odczyta\x86"" dziennika /home/kpr/kopie/20080615-123456/journal.jsonl: b\x88""\xA5""d systemu nr 1117.\r\n",
       "{\"error\":{\"path\":\"/home/kpr/kopie/20080615-123456/journal.jsonl\",\"reason\":\"system\",\"what\":\"journal\"},\"exit_code\":2}\r\n"},
      {"a later run changed a file again",
       [](FakePlatform& os, const Office& office) {
         // The file as it was before, but for its tail's last byte: a
         // state this run never saw, repaired again by a later run.
         const OfficeLedger& ledger = office.ledgers[1];
         os.files[ledger.path].data = ledger.original;
         os.files[ledger.path].data.back() ^= 1;
         // The second repair falls in the same second of the fake clock, so its run directory gets
         // the suffix -2 seen in the expected text. EXPECT is needed here, as ASSERT cannot stand
         // in a lambda that returns a value.
         EXPECT_EQ(0, Repair(os, office)) << os.console;
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: plik /home/kpr/biuro/b/2008K880.5 zmieni\x88""a potem nowsza naprawa.\r\n"
       "Najpierw cofnij j\xA5"": kprnapraw --undo=/home/kpr/kopie/20080615-123456-2/journal.jsonl\r\n"
       "Nic nie zmieniono.\r\n",
       "{\"error\":{\"journal\":\"/home/kpr/kopie/20080615-123456-2/journal.jsonl\",\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"what\":\"later_run\"},\"exit_code\":2}\r\n"},
      {"the journal takes no line",
       [](FakePlatform& os, const Office& office) {
         // One file, so that no other is under way beside it when the
         // undo stops.
         OnlyTheFirstFile(os, office);
         // The undoing line must be in the journal before the file's first write, so the put-back
         // ends there. The file counts neither as put back nor as left alone; JSON lists it as
         // failed, while the words give only the journal's error.
         os.failCalls.insert({"write", office.JournalPath()});
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: nie mo\xBE""na zapisa\x86"" dziennika /home/kpr/kopie/20080615-123456/journal.jsonl: b\x88""\xA5""d systemu nr 1117.\r\n"
       "\r\n"
       "Plik\xA2""w przywr\xA2""conych:               0\r\n"
       "Plik\xA2""w pomini\xA9""tych:                 0\r\n",
       "{\"results\":[{\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"reason\":\"system\",\"result\":\"failed\",\"what\":\"journal\"}],\"restored\":0,\"left_alone\":0,\"damaged_lines\":0,\"exit_code\":2}\r\n"},
      {"the journal read again fails",
       [](FakePlatform& os, const Office& office) {
         // The first reading passes and the second fails, after the files' results have begun:
         // unlike the row where no read works, the figures follow, and in JSON the failure shows
         // in exit_code alone.
         FailOnceSeen(os, office.JournalPath(), "open", 2, "read");
         return UndoOf(office);
       },
       2,
       "B\x88""\xA5""d: nie mo\xBE""na odczyta\x86"" dziennika /home/kpr/kopie/20080615-123456/journal.jsonl: b\x88""\xA5""d systemu nr 1117.\r\n"
       "\r\n"
       "Plik\xA2""w przywr\xA2""conych:               0\r\n"
       "Plik\xA2""w pomini\xA9""tych:                 0\r\n",
       "{\"results\":[],\"restored\":0,\"left_alone\":0,\"damaged_lines\":0,\"exit_code\":2}\r\n"},
      {"the journal's close after the undo's lines fails",
       [](FakePlatform& os, const Office& office) {
         // The closes of the two readings come before any write and pass; only the close after the
         // undo's own lines fails. Both files are back by then and are counted so, yet the exit
         // code is 2.
         FailOnceSeen(os, office.JournalPath(), "write", 1, "close");
         return UndoOf(office);
       },
       2,
       "Przywr\xA2""cono /home/kpr/biuro/a/2008K880.6\r\n"
       "Przywr\xA2""cono /home/kpr/biuro/b/2008K880.5\r\n"
       "B\x88""\xA5""d: nie mo\xBE""na zapisa\x86"" dziennika /home/kpr/kopie/20080615-123456/journal.jsonl: b\x88""\xA5""d systemu nr 1117.\r\n"
       "\r\n"
       "Plik\xA2""w przywr\xA2""conych:               2\r\n"
       "Plik\xA2""w pomini\xA9""tych:                 0\r\n",
       "{\"results\":[{\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"result\":\"restored\"},{\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"result\":\"restored\"}],\"restored\":2,\"left_alone\":0,\"damaged_lines\":0,\"exit_code\":2}\r\n"},
      {"a path given that is none of the run's",
       [](FakePlatform&, const Office& office) {
         std::vector<std::string> a = UndoOf(office);
         // Nothing in the journal lies at or below z, so its entry in u.matched stays false. The
         // run's two files are not wanted, so they are neither told nor counted as left alone.
         a.push_back(Under(office.tree, {"z"}));
         return a;
       },
       1,
       "\r\n"
       "Plik\xA2""w przywr\xA2""conych:               0\r\n"
       "Plik\xA2""w pomini\xA9""tych:                 0\r\n"
       "\x97""cie\xBE""ka /home/kpr/biuro/z nie pasuje do \xBE""adnego pliku z dziennika: nic spod niej nie przywr\xA2""cono.\r\n",
       "{\"results\":[],\"unmatched\":[{\"path\":\"/home/kpr/biuro/z\"}],\"restored\":0,\"left_alone\":0,\"damaged_lines\":0,\"exit_code\":1}\r\n"},
  };
  for (const Told& c : cases) Check(c);
}

// Verify reads the copies and names each one beside its file. Unlike the undo, it has begun its
// results before the journal is read, so an unreadable journal gives an empty results list ahead
// of the error.
TEST(VerifyTold, EachEndInWordsAndInJson) {
  const Told cases[] = {
      {"both whole",
       [](FakePlatform&, const Office& office) { return VerifyOf(office); },
       0,
       "Ca\x88""a kopia pliku /home/kpr/biuro/a/2008K880.6\r\n"
       "Ca\x88""a kopia pliku /home/kpr/biuro/b/2008K880.5\r\n"
       "\r\n"
       "Kopii ca\x88""ych:                       2\r\n"
       "Kopii uszkodzonych:                 0\r\n",
       "{\"results\":[{\"backup\":\"/home/kpr/kopie/20080615-123456/biuro/a/2008K880.6\",\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"result\":\"whole\"},{\"backup\":\"/home/kpr/kopie/20080615-123456/biuro/b/2008K880.5\",\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"result\":\"whole\"}],\"whole\":2,\"damaged\":0,\"damaged_lines\":0,\"exit_code\":0}\r\n"},
      {"a copy that cannot be read, one missing",
       [](FakePlatform& os, const Office& office) {
         os.failCalls.insert({"read", office.BackupOf(office.ledgers[0])});
         // Both copies count as damaged, but a missing one has its own result and no reason, while
         // the one that fails to read carries the reason of its error.
         os.files.erase(office.BackupOf(office.ledgers[1]));
         return VerifyOf(office);
       },
       1,
       "Uszkodzona kopia pliku /home/kpr/biuro/a/2008K880.6 (kopia /home/kpr/kopie/20080615-123456/biuro/a/2008K880.6): b\x88""\xA5""d systemu nr 1117.\r\n"
       "Uszkodzona kopia pliku /home/kpr/biuro/b/2008K880.5 (kopia /home/kpr/kopie/20080615-123456/biuro/b/2008K880.5): kopii nie ma.\r\n"
       "\r\n"
       "Kopii ca\x88""ych:                       0\r\n"
       "Kopii uszkodzonych:                 2\r\n",
       "{\"results\":[{\"backup\":\"/home/kpr/kopie/20080615-123456/biuro/a/2008K880.6\",\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"reason\":\"system\",\"result\":\"unreadable\"},{\"backup\":\"/home/kpr/kopie/20080615-123456/biuro/b/2008K880.5\",\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"result\":\"missing\"}],\"whole\":0,\"damaged\":2,\"damaged_lines\":0,\"exit_code\":1}\r\n"},
      {"no copies",
       [](FakePlatform& os, const Office& office) {
         std::string& journal = os.files[office.JournalPath()].data;
         // Keeps the first line with its newline, so the text is still a journal but names no
         // copy. That is a plain end with exit code 0; only the words add a line about it.
         journal = journal.substr(0, journal.find('\n') + 1);
         return VerifyOf(office);
       },
       0,
       "\r\n"
       "Kopii ca\x88""ych:                       0\r\n"
       "Kopii uszkodzonych:                 0\r\n"
       "Wynik: dziennik nie wskazuje \xBE""adnej kopii.\r\n",
       "{\"results\":[],\"whole\":0,\"damaged\":0,\"damaged_lines\":0,\"exit_code\":0}\r\n"},
      {"a damaged line",
       [](FakePlatform& os, const Office& office) {
         // Not valid JSON, so it is passed over and counted; the copies are still verified and
         // found whole, but the damaged line alone makes the exit code 1.
         AddLine(os, office, "{kowalski");
         return VerifyOf(office);
       },
       1,
       "Ca\x88""a kopia pliku /home/kpr/biuro/a/2008K880.6\r\n"
       "Ca\x88""a kopia pliku /home/kpr/biuro/b/2008K880.5\r\n"
       "\r\n"
       "Kopii ca\x88""ych:                       2\r\n"
       "Kopii uszkodzonych:                 0\r\n"
       "Wierszy dziennika uszkodzonych (pomini\xA9""te): 1\r\n",
       "{\"results\":[{\"backup\":\"/home/kpr/kopie/20080615-123456/biuro/a/2008K880.6\",\"path\":\"/home/kpr/biuro/a/2008K880.6\",\"result\":\"whole\"},{\"backup\":\"/home/kpr/kopie/20080615-123456/biuro/b/2008K880.5\",\"path\":\"/home/kpr/biuro/b/2008K880.5\",\"result\":\"whole\"}],\"whole\":2,\"damaged\":0,\"damaged_lines\":1,\"exit_code\":1}\r\n"},
      {"no run directory",
       [](FakePlatform&, const Office& office) {
         // The directory brak was never made, and the error names it rather than the journal asked
         // for inside it.
         return std::vector<std::string>{
             "--verify=" + Under(office.backup, {"brak", "journal.jsonl"})};
       },
       2,
       "B\x88""\xA5""d: nie mo\xBE""na otworzy\x86"" katalogu naprawy /home/kpr/kopie/brak: nie ma takiego pliku.\r\n",
       "{\"error\":{\"path\":\"/home/kpr/kopie/brak\",\"reason\":\"not_found\",\"what\":\"run\"},\"exit_code\":2}\r\n"},
      {"a journal that cannot be read",
       [](FakePlatform& os, const Office& office) {
         os.failCalls.insert({"read", office.JournalPath()});
         return VerifyOf(office);
       },
       2,
       "B\x88""\xA5""d: nie mo\xBE""na odczyta\x86"" dziennika /home/kpr/kopie/20080615-123456/journal.jsonl: b\x88""\xA5""d systemu nr 1117.\r\n",
       "{\"results\":[],\"error\":{\"path\":\"/home/kpr/kopie/20080615-123456/journal.jsonl\",\"reason\":\"system\",\"what\":\"journal\"},\"exit_code\":2}\r\n"},
  };
  for (const Told& c : cases) Check(c);
}

}  // namespace
