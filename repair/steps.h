// One file's repair, as its steps: the copy in the backup (on the disk
// and read back), the re-stamp by perstam on that very file, the
// check of the result against the copy and, after a failure, putting the
// copy back. Each step returns its outcome (repair/outcome.h); each done
// step goes into the journal before the next begins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/program_run.h"
#include "repair/backup_place.h"
#include "repair/outcome.h"
#include "repair/plan.h"
#include "repair/report.h"
#include "repair/run_state.h"

enum class FileEnd { Repaired, Refused, Failed };

// What one file's repair came to, kept for the one thread that tells it:
// its last step, the put back after a failure, or the journal that could
// not take a line (the file then left where its steps stood).
struct FileResult {
  FileEnd end = FileEnd::Refused;
  Outcome outcome;
  Outcome putBack;
  bool journalFailed = false;
  OsCode journalCode = kOsOk;
  FileRecord record;
  ProgramRun perstam;  // the record's, once perstam ran
};

// The files' turns for their copy's journal line, taken in the plan's
// order: files in flight write their other lines between each other's,
// but the journal tells their copies in the plan's order, which is the
// order an undo and a verify go by. A file planned twice (reached through two trees) waits for its
// first planning to end before it begins, so that its second copy is of
// the file as the first left it.
class FileTurns {
 public:
  explicit FileTurns(const std::vector<PlannedFile>& files);
  // Waits until file `index` may begin: its earlier planning has ended.
  void Begin(size_t index);
  // Waits until every file before `index` has written its copy's line,
  // or come past the copy without one.
  void WaitFirstLine(size_t index);
  // File `index` has its copy's line handed to the journal (in its place,
  // on the disk or not), or has come past the copy without one.
  void FirstLineDone(size_t index);
  // File `index` has ended, however it ended.
  void Ended(size_t index);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t firstLines_ = 0;           // files whose first line is written
  std::vector<size_t> samePlanned_;  // the earlier planning, or SIZE_MAX
  std::vector<unsigned char> ended_;
};

// What a run holds open for its files' steps, so that none of them looks
// a whole path up again: the directory each tree's names begin in (the
// tree, or a file tree's own directory), opened once, or why it could not
// be; and the copies' folders.
struct RunHandles {
  struct Top {
    DirRef dir;
    OsCode code = kOsPathNotFound;
  };
  RunHandles() = default;
  ~RunHandles();
  RunHandles(const RunHandles&) = delete;
  RunHandles& operator=(const RunHandles&) = delete;
  // Opens each tree's top and the run's directory.
  OsCode Open(const std::vector<Tree>& trees, const std::string& directory);

  std::vector<Top> tops;  // by tree
  CopyFolders folders;
};

// Repairs `file`, of `tree`, into `backupName` in the run's directory,
// telling each step in the run's journal (on the disk before the next
// step begins) and what it came to in `result`. Every step reaches the
// file through its directories as HeldFile does, from the tree's top in
// `handles`, and its copy through the copy's folder there: a file whose
// name no longer leads to the file the plan saw is refused. After a failure the
// file is put back first. Several files may be repaired at once, each on
// a thread of its own: nothing here tells or ends the process.
// `index` is the file's in the plan, for its turns.
void RepairFile(const PlannedFile& file, size_t index, FileTurns& turns,
                const Tree& tree, const std::string& backupName, Run& run,
                RunHandles& handles, FileResult* result);

// Tells what a file came to, on the one thread that tells: Failed after a
// failure of the file's or of the journal's, which is to stop the run.
FileEnd TellFile(FileResult& result, Run& run, Report& report);

// Stops the run after a failure, which is told already: the journal is
// closed, the stop told, and the program ends.
[[noreturn]] void StopRun(Run& run, Report& report);
