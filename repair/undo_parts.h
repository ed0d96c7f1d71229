// The parts of an undo (kprnapraw --undo), shared by the files that hold
// them: the undo's state, its totals, what becomes of a file, and the
// steps of its course. The journal's trust and its first reading are
// undo_trust.cc's, the runs made after this one undo_later.cc's, each
// file's put-back (judged, then done) undo_put_back.cc's, the course of the
// program undo.cc's, and how all of it is told undo_teller.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/journal.h"
#include "repair/options.h"
#include "repair/path_rules.h"
#include "repair/run_reading.h"
#include "words/json_report.h"

namespace undo {

inline constexpr TOpenMode kReadShared{Access::Read, Sharing::All};
// A put-back shares the file with no one: nobody should read it half
// written.
inline constexpr TOpenMode kWriteAlone{Access::ReadWrite, Sharing::None};

struct Undo {
  explicit Undo(const RepairOptions& o)
      : options(o), json(o.json ? &report : nullptr) {}
  const RepairOptions& options;
  JsonReport report;
  JsonReport* json;  // the document asked for, or none: the console's words
  nlohmann::json untrustedLater = nlohmann::json::array();  // in JSON: the
                     // later runs' journals passed over, till all are seen
  std::string journal;       // its full path
  std::string runDirectory;  // the journal's directory
  std::vector<std::string> trees;  // the run's, from its started line
  // For each tree, once locked: whether it is a file now (its directory
  // stands in for it); false for a directory, or one gone since the run.
  std::vector<bool> treeIsFile;
  std::vector<std::string> only;   // the paths given, full
  std::vector<bool> matched;       // for each: a line of the journal names
                                   // a file within it
  RunSummary summary;              // the run, as its journal tells it
  FileTable table;
  uint64_t end = 0;          // how far the first reading went
  size_t damaged = 0;

  // The directories below the run directory found kept by root or the
  // running user on the way to a backup, each looked at once for all the
  // files: in the run directory, kept too, no one else can swap such a
  // name or change who may write in it. Asked from the put-backs' threads
  // at once: true when `path` was found kept; false when the caller is to
  // look at it, and then tell what it found by LookedBelowRun. One asked
  // while another looks waits for what that one finds.
  bool KeptBelowRun(const std::string& path) const {
    std::unique_lock<std::mutex> lock(keptMutex_);
    for (;;) {
      auto found = keptBelowRun_.find(path);
      if (found == keptBelowRun_.end()) {
        keptBelowRun_.emplace(path, false);
        return false;
      }
      if (found->second) return true;
      keptLooked_.wait(lock);
    }
  }
  void LookedBelowRun(const std::string& path, bool kept) const {
    {
      std::lock_guard<std::mutex> lock(keptMutex_);
      // One not kept is looked at again by whoever asks next.
      if (kept)
        keptBelowRun_[path] = true;
      else
        keptBelowRun_.erase(path);
    }
    keptLooked_.notify_all();
  }

 private:
  mutable std::mutex keptMutex_;
  mutable std::condition_variable keptLooked_;
  // Each path asked for: true once found kept, false while being looked at.
  mutable std::map<std::string, bool> keptBelowRun_;
};

// What becomes of a file: found as it was before the run; left alone, with
// its key and the reason; a failure, with what failed, its words, the
// name it concerned and the system's code; or put back (would be, in a
// dry run). `Restore` is the judgement that it may be.
struct Verdict {
  enum class Kind { Unchanged, LeftAlone, Failed, Restore, WouldRestore,
                    Restored };
  Kind kind = Kind::Restore;
  const char* key = nullptr;   // left alone: the result; failed: "what"
  const char* text = nullptr;  // left alone: the reason; failed: the words
  std::string path;            // failed: the name told
  OsCode code = kOsOk;         // failed: the system's code, if any
};

// What the undo did less than asked: the paths given (as given) that no
// file of the journal lies within, and a run that ended after `ended` of
// its `planned` files.
struct Shortfall {
  std::vector<std::string> unmatched;
  bool runStopped = false;
  uint64_t ended = 0, planned = 0;
};

// One file to put back, as the second reading found it: its line's path,
// copy and identity, and what the first reading learnt of it.
struct PutBack {
  std::string path;
  std::string backupName;  // relative to the run directory
  Identity identity = Identity::None;
  FileFacts recorded;      // with Identity::Told
  Slot slot;
};

// The undo's figures and its journal, shared by the files in flight: the
// figures are the calling thread's alone (each file's end is told there),
// the journal is written by any file's put-back, one line at a time.
struct Totals {
  uint64_t restored = 0, leftAlone = 0;
  int exitCode = kRepairDone;
  bool stop = false;         // a failure: no other file starts
  bool interrupted = false;  // a Ctrl+C: no other file started
  Journal journal;
  OsCode journalCode = kOsOk;  // why it could not be opened to add to
  // One line on the disk, whichever file's it is, before it returns: the
  // step it announces is taken after. Lines of files in flight share the
  // journal's writes and flushes.
  OsCode Write(const nlohmann::json& line);
};

// The names between the separators of `path`, each checked by `good`.
template <typename Good>
bool EveryName(const std::string& path, size_t from, Good good) {
  std::string name;
  for (size_t i = from; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) {
      name += path[i];
      continue;
    }
    if (!good(name)) return false;
    name.clear();
  }
  return true;
}

// ---- the journal's trust and its first reading (undo_trust.cc) ----

// Ends the undo before anything was touched, once its teller told why.
[[noreturn]] void Stop(Undo& u);
[[noreturn]] void JournalUnreadable(Undo& u, const std::string& path,
                                    OsCode code);
// The journal, its run directory and every directory above them kept by
// root or the running user, or nothing is read.
void CheckTrust(Undo& u);
// Whether `path` is one of the files the undo was asked for (all when
// none was named).
bool Wanted(const Undo& u, const std::string& path);
// The first reading: the journal checked line by line, and the table.
void ReadFirst(Undo& u);

// ---- what the undo did less than asked (undo_put_back.cc) ----

// Each path given that no line of the journal names a file within, and a
// run that ended before its last file.
Shortfall ShortfallOf(const Undo& u);

// ---- runs made after this one (undo_later.cc) ----

void CheckLaterRuns(Undo& u);

// ---- each file put back (undo_put_back.cc) ----

// The file a backed_up line names, with its slot, to put back.
PutBack PutBackOf(const nlohmann::json& line, const Slot& slot);
// The file judged and, when it may be, put back; nothing told. Safe on
// several files at once: each has its own handles, and the journal's
// lines go through Totals::Write.
Verdict PutBackOne(const Undo& u, Totals& t, const PutBack& job);
// What became of a file, counted and told: on the calling thread, in the
// journal's order.
void TellVerdict(Undo& u, Totals& t, const std::string& path,
                 const Verdict& v);

}  // namespace undo
