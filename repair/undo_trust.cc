// The undo's trust in a journal, and its first reading: the journal and
// every directory above it kept by root or the running user, every path a
// line names within the run's trees, every copy's name plain and below the
// run directory; one line that is not is a forged journal, refused whole
// before anything is touched. What the lines tell of each file goes into
// the table (run_reading.h).
#include "repair/undo_parts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "repair/digest.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/journal_lines.h"
#include "repair/report.h"
#include "repair/run_lock.h"
#include "repair/run_names.h"
#include "repair/run_reading.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/say.h"
#include "words/texts.h"

namespace undo {

namespace {

bool DotName(const std::string& name) { return name == "." || name == ".."; }

// A full path as the run wrote it: FullPath takes "." and ".." away, so a
// path holding one, which the names alone would put within a tree while
// the system puts it elsewhere, is none of the run's.
bool PlainFull(const std::string& path) {
  return !path.empty() &&
         EveryName(path, 0, [](const std::string& n) { return !DotName(n); });
}

// "Błąd: dziennik J odrzucono: " and what follows.
void SayRefusedJournal(const Undo& u) {
  Say(kErrPrefix);
  Say(kErrJournalRefused);
  SayName(u.journal.data(), u.journal.size());
  Say(kErrJournalRefused2);
}

bool Within(const std::string& path, const std::vector<std::string>& tops) {
  for (const std::string& top : tops)
    if (PathLiesWithin(path.c_str(), top.c_str())) return true;
  return false;
}

}  // namespace

[[noreturn]] void Stop(Undo& u, const nlohmann::json& error) {
  if (u.json)
    u.report.Field("error", error);
  else
    SayLine(kDeclined);
  EndWith(u.json, kRepairFailed);
}

[[noreturn]] void JournalUnreadable(Undo& u, const std::string& path,
                                    OsCode code) {
  if (!u.json) {
    SayCodeFailure(kErrJournalRead, path, code);
    EndProcess(kRepairFailed);
  }
  nlohmann::json error = {{"what", "journal"}};
  PutPath(error, "path", path);
  error["reason"] = CodeJson(code);
  Stop(u, error);
}

void CheckTrust(Undo& u) {
  std::string name;
  NameGuard guard;
  if (OsCode code = FirstUnkept(u.journal, &name, &guard))
    JournalUnreadable(u, name, code);
  if (guard == NameGuard::Kept) return;
  if (!u.json) {
    SayRefusedJournal(u);
    SayName(name.data(), name.size());
    Say(GuardWords(guard));
    EndLine();
  }
  nlohmann::json error = {{"what", "untrusted"}, {"reason", GuardKey(guard)}};
  PutPath(error, "path", name);
  Stop(u, error);
}

bool Wanted(const Undo& u, const std::string& path) {
  return u.only.empty() || Within(path, u.only);
}

namespace {

// A journal opens with the run's trees: anything else (a ledger,
// /etc/passwd) is no journal. False for a first line that is none.
bool TakeTrees(Undo& u, const nlohmann::json* line) {
  const nlohmann::json* trees =
      line && StepOf(*line) == LineStep::Started ? TreesOf(*line) : nullptr;
  if (!trees) return false;
  for (const nlohmann::json& tree : *trees) {
    std::string path;
    if (!TakeTreePath(tree, &path) || !PlainFull(path)) return false;
    u.trees.push_back(path);
  }
  return true;
}

// A line after the first, checked and taken into the table: null, or
// what makes it a forged line.
const char* TakeLine(Undo& u, const nlohmann::json* line, uint64_t at) {
  if (!line) {
    ++u.damaged;
    return nullptr;
  }
  if (!line->contains("path") && !line->contains("path_hex")) return nullptr;
  std::string path;
  if (!TakePath(*line, "path", &path)) {
    ++u.damaged;
    return nullptr;
  }
  if (!PlainFull(path) || !Within(path, u.trees)) return kForgedPath;
  for (size_t i = 0; i < u.only.size(); ++i)
    if (PathLiesWithin(path.c_str(), u.only[i].c_str())) u.matched[i] = true;
  if (StepOf(*line) != LineStep::BackedUp) {
    TakeFileLine(u.table, *line, path, nullptr, at);
    return nullptr;
  }
  BackedUp backedUp;
  BackedUpRead read = TakeBackedUp(*line, &backedUp);
  if (read == BackedUpRead::NoBackup ||
      (read != BackedUpRead::NoPath && !PlainRelativeName(backedUp.backup)))
    return kForgedBackup;
  if (read != BackedUpRead::Whole) return kForgedDigest;
  TakeFileLine(u.table, *line, path, &backedUp, at);
  return nullptr;
}

[[noreturn]] void NotAJournal(Undo& u) {
  if (!u.json) {
    Say(kErrPrefix);
    SayName(u.journal.data(), u.journal.size());
    Say(kErrNotAJournal);
    EndLine();
  }
  nlohmann::json error = {{"what", "not_a_journal"}};
  PutPath(error, "path", u.journal);
  Stop(u, error);
}

[[noreturn]] void Forged(Undo& u, uint64_t number, const char* forged) {
  if (!u.json) {
    SayRefusedJournal(u);
    Say(kJournalLineNo);
    SayNumber(number);
    Say(forged);
    EndLine();
  }
  nlohmann::json error = {{"what", "forged"},
                          {"line", number},
                          {"reason", forged == kForgedPath     ? "path"
                                     : forged == kForgedBackup ? "backup"
                                                               : "digest"}};
  PutPath(error, "path", u.journal);
  Stop(u, error);
}

}  // namespace

void ReadFirst(Undo& u) {
  uint64_t number = 0;
  const char* forged = nullptr;  // what is wrong with line `number`
  bool notAJournal = false;
  u.matched.assign(u.only.size(), false);
  auto visit = [&](const nlohmann::json* line, uint64_t at) {
    ++number;
    if (line) TakeRunLine(u.summary, *line);
    if (number == 1) {
      notAJournal = !TakeTrees(u, line);
      return !notAJournal;  // no journal is read any further
    }
    forged = TakeLine(u, line, at);
    return !forged;
  };
  if (OsCode code = ReadJournalLines(u.journal.c_str(), UINT64_MAX, visit,
                                     &u.end)) {
    // A journal held from us is most likely held by its run, still going,
    // or by another undo of it: each holds the backup directory's lock,
    // and asking for it tells who and since when. Only when no run of
    // ours holds it is the journal told as held by another program.
    if (code == kOsSharingViolation) LockUndo(u.journal, u.json);
    JournalUnreadable(u, u.journal, code);
  }
  if (notAJournal || number == 0) NotAJournal(u);
  if (forged) Forged(u, number, forged);
}

}  // namespace undo
