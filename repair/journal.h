// The journal of a repair: journal.jsonl in the run's directory, one JSON
// object a line, one line a step. Each line is on the disk before the next
// step starts, so that whatever stops the run, the journal tells what was
// done: an undo, and a person, go by it.
//
// Paths are written as UTF-8 under "path" ("backup"); a name whose bytes
// are not that text (not UTF-8, or on Windows in the system's code page)
// also has them exactly, in hexadecimal, under "path_hex" ("backup_hex"),
// which is what a reader goes by.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

// Several files' steps may write at once: each line goes out whole, never
// mixed with another, and a Write returns once its line is on the disk.
// Lines handed in while one writer writes and flushes wait for it, and go
// out together in the next write and flush: files in flight share them,
// and none has a line on the disk late.
class Journal {
 public:
  // Creates the journal `path`, which must not exist, in `directory`, and
  // flushes its name into the directory.
  OsCode Create(const char* path, const char* directory);
  // Opens an existing journal to add lines at its end. A last line cut
  // short by a crash is ended first, so that it stays one bad line.
  OsCode Append(const char* path);
  // Writes one line and returns once it is on the disk, written and
  // flushed by this call or by another writer's, with the lines handed in
  // beside it. Lines that cannot be written whole are cut back off the
  // journal, which ends where it did before them.
  OsCode Write(const nlohmann::json& line);
  // The same, calling `handedIn` as soon as the line has its place among
  // the lines (before it is on the disk), under the journal's own lock:
  // writers whose lines must go out in an order let the next one in then,
  // and their lines still share a write and a flush. It must not call
  // the journal.
  OsCode Write(const nlohmann::json& line,
               const std::function<void()>& handedIn);
  // Hands in one line for a Flush to write and put on the disk with those
  // before it, in one write (a large batch in a few), cut back as above:
  // on a share each write is a round trip. A Write meanwhile writes them
  // first. Not beside a Write under way.
  OsCode Add(const nlohmann::json& line);
  // Writes the lines added and puts them on the disk.
  OsCode Flush();
  OsCode Close();
  // Lines handed to Write so far, on the disk or not (for tests to wait
  // on).
  uint64_t HandedIn();
  bool open() const { return open_; }
  // The journal as it is open, for reading it through the same handle.
  FileRef file() const { return file_; }

 private:
  static std::string Text(const nlohmann::json& line);
  // Writes `text` at the journal's end, or cuts back what went out of it.
  OsCode WriteWhole(const std::string& text);

  FileRef file_;
  uint64_t end_ = 0;
  bool open_ = false;
  // The writers' shared writes and flushes, under mutex_: the lines
  // waiting for the next, lines handed in so far (numbered from 1), the
  // last line of the last batch that ended, and whether one is under way.
  // Batches go out one at a time, in order, each the lines (from, upTo]:
  // those that failed are kept by upTo, so that each writer of one
  // learns it, whatever ended after.
  std::mutex mutex_;
  std::condition_variable flushed_;
  std::string waiting_;
  std::string added_;  // by Add, till Flush writes them
  uint64_t written_ = 0;
  uint64_t ended_ = 0;
  bool flushing_ = false;
  struct Failure {
    uint64_t from;
    OsCode code;
  };
  std::map<uint64_t, Failure> failures_;
};

// object[key] (and key + "_hex") for a name as the file calls take it, or
// for text another program wrote, in whatever its code page is.
void PutPath(nlohmann::json& object, const char* key, const char* name,
             size_t n);
void PutPath(nlohmann::json& object, const char* key, const std::string& name);
// The name as the file calls take it; false when the line holds none.
bool TakePath(const nlohmann::json& object, const char* key,
              std::string* name);

// object["identity"]: which file it is, by its volume and index, so that a
// reader can tell it from another put under its name since.
void PutIdentity(nlohmann::json& object, const FileFacts& facts);
// What a line tells of its file's identity: none (an older journal), one
// that is no identity, or the file's, in *facts.
enum class Identity { None, Malformed, Told };
Identity TakeIdentity(const nlohmann::json& object, FileFacts* facts);

// Calls visit for each line of the journal in order, until it returns
// false. A line that is not a JSON object is passed over and counted in
// *damaged: a crash can cut the line being written short, and every line
// stands on its own. The lines of a file are never read whole.
OsCode ReadJournal(const char* path,
                   const std::function<bool(const nlohmann::json&)>& visit,
                   size_t* damaged);

// The same, line by line with where each starts in the file, for a reader
// that goes over a journal more than once: `visit` is called for every
// line, a damaged one with null (a line too long to be ours as soon as it
// is too long, so that a reader can stop before the rest of a file that is
// no journal is read), until it returns false. Lines that start at `end`
// or later are not read: what a reader adds while it reads is not met.
// *read tells how far the lines read went.
OsCode ReadJournalLines(
    const char* path, uint64_t end,
    const std::function<bool(const nlohmann::json* line, uint64_t at)>& visit,
    uint64_t* read);
// The same through a journal already open (a writer reading what it
// writes to: no second open to stand in its way).
OsCode ReadJournalLines(
    FileRef file, uint64_t end,
    const std::function<bool(const nlohmann::json* line, uint64_t at)>& visit,
    uint64_t* read);

// The steps a line tells, under "step".
inline constexpr char kStepStarted[] = "started";
inline constexpr char kStepPlanned[] = "planned";
inline constexpr char kStepBackedUp[] = "backed_up";
inline constexpr char kStepRestamped[] = "restamped";
inline constexpr char kStepChecked[] = "checked";
inline constexpr char kStepRefused[] = "refused";
inline constexpr char kStepFailed[] = "failed";
inline constexpr char kStepRestored[] = "restored";
inline constexpr char kStepUndoing[] = "undoing";
inline constexpr char kStepUndone[] = "undone";
// A run stopped on request (Ctrl+C) after the files before it.
inline constexpr char kStepInterrupted[] = "interrupted";
// A file the plan passed over, never touched: why, as a refusal says it.
inline constexpr char kStepPassedOver[] = "passed_over";
