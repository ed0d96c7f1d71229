#include "repair/undo.h"

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "repair/exit_status.h"
#include "repair/failure_words.h"
#include "repair/files.h"
#include "repair/journal.h"
#include "repair/run_lock.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

// What the journal tells of one file.
struct Changed {
  std::string path;
  std::string backup;  // relative to the journal's directory
  Digest before;
  std::string after;   // its SHA-256 as the run checked it; "" if never
  bool undoing = false;  // an undo began to put it back and did not end
};

bool TakeDigest(const nlohmann::json& line, const char* key, Digest* digest) {
  auto sha = line.find(key);
  auto size = line.find("size");
  if (sha == line.end() || !sha->is_string() || sha->get_ref<const std::string&>().size() != 64 ||
      size == line.end() || !size->is_number_unsigned())
    return false;
  std::snprintf(digest->sha256, sizeof digest->sha256, "%s",
                sha->get_ref<const std::string&>().c_str());
  digest->size = size->get<uint64_t>();
  return true;
}

std::string StepOf(const nlohmann::json& line) {
  auto step = line.find("step");
  return step != line.end() && step->is_string() ? step->get<std::string>()
                                                 : std::string();
}

void SayFileLine(const char* text, const std::string& path,
                 const char* reason = nullptr) {
  Say(text);
  SayName(path.data(), path.size());
  if (reason) {
    Say(kErrColon);
    Say(reason);
  }
  EndLine();
}

}  // namespace

void UndoMain(const RepairOptions& options) {
  JsonReport report;
  JsonReport* json = options.json ? &report : nullptr;
  if (json) report.Begin();
  const std::string& journalPath = options.undo;
  std::string journalDirectory = DirectoryOf(journalPath);
  LockUndo(journalPath, json);

  // The files in the order the run changed them, each once: a second
  // backup of one file (two trees reaching it) is of the repaired file.
  std::vector<Changed> files;
  std::map<std::string, size_t> index;
  size_t damaged = 0;
  auto visit = [&](const nlohmann::json& line) {
    std::string step = StepOf(line);
    std::string path;
    if (!TakePath(line, "path", &path)) return true;
    auto found = index.find(path);
    if (step == kStepBackedUp) {
      if (found != index.end()) return true;
      Changed changed;
      changed.path = path;
      if (!TakePath(line, "backup", &changed.backup) ||
          !TakeDigest(line, "sha256", &changed.before))
        return true;
      index.emplace(path, files.size());
      files.push_back(changed);
      return true;
    }
    if (found == index.end()) return true;
    Changed& changed = files[found->second];
    if (step == kStepChecked) {
      auto after = line.find("sha256_after");
      if (after != line.end() && after->is_string())
        changed.after = after->get<std::string>();
    } else if (step == kStepRefused || step == kStepRestored) {
      // The run left the file as it was: whatever it holds now is another
      // hand's work (a later run's, say), not this run's to undo.
      changed.after = changed.before.sha256;
    } else if (step == kStepUndoing) {
      changed.undoing = true;
    } else if (step == kStepUndone) {
      changed.undoing = false;
    }
    return true;
  };
  OsCode code = ReadJournal(journalPath.c_str(), visit, &damaged);
  if (code) {
    if (json) {
      nlohmann::json error = {{"what", "journal"}};
      PutPath(error, "path", journalPath);
      error["reason"] = CodeJson(code);
      report.Field("error", error);
      report.Field("exit_code", kRepairFailed);
      report.End();
      EndProcess(kRepairFailed);
    }
    SayCodeFailure(kErrJournalRead, journalPath, code);
    EndProcess(kRepairFailed);
  }

  Journal journal;
  uint64_t restored = 0, leftAlone = 0;
  int exitCode = kRepairDone;
  if (json) report.BeginArray("results");
  for (const Changed& file : files) {
    std::string backup = JoinPath(journalDirectory, file.backup);
    nlohmann::json result;
    PutPath(result, "path", file.path);
    Digest now;
    FileFault fault;
    const char* leftBecause = nullptr;
    const char* key = nullptr;
    if (!DigestFile(file.path.c_str(), &now, &fault)) {
      leftBecause = fault.code == kOsFileNotFound ||
                            fault.code == kOsPathNotFound
                        ? kUndoMissing
                        : nullptr;
      key = "unreadable";
      if (!leftBecause) {
        result["result"] = "failed";
        result["reason"] = CodeJson(fault.code);
        if (json)
          report.Item(result);
        else
          SayCodeFailure(kErrReadFile, file.path, fault.code);
        exitCode = kRepairFailed;
        break;
      }
      key = "missing";
    } else if (SameDigest(now, file.before)) {
      result["result"] = "unchanged";
      if (json)
        report.Item(result);
      else
        SayFileLine(kUndoSame, file.path);
      continue;
    } else {
      // As the run left it: the digest it checked; or, where the run (or an
      // undo) stopped before it could tell, a file that differs from the
      // backup in the dates alone, which is all perstam and a half-done
      // put-back can have changed.
      bool asLeft = !file.after.empty() && !file.undoing &&
                    file.after == now.sha256 && now.size == file.before.size;
      if (!asLeft && (file.after.empty() || file.undoing)) {
        Comparison comparison;
        asLeft = CompareWithBackup(file.path.c_str(), backup.c_str(),
                                   LedgerPeriod{}, &comparison, &fault) &&
                 comparison.outsideDatesEqual;
      }
      if (!asLeft) {
        leftBecause = kUndoChanged;
        key = "changed_since";
      }
    }
    if (leftBecause) {
      ++leftAlone;
      result["result"] = key;
      if (json)
        report.Item(result);
      else
        SayFileLine(kRefused, file.path, leftBecause);
      continue;
    }
    if (!journal.open()) {
      if (OsCode c = journal.Append(journalPath.c_str())) {
        if (!json) SayCodeFailure(kErrJournal, journalPath, c);
        result["result"] = "failed";
        result["what"] = "journal";
        if (json) report.Item(result);
        exitCode = kRepairFailed;
        break;
      }
    }
    nlohmann::json line = {{"step", kStepUndoing}};
    PutPath(line, "path", file.path);
    OsCode c = journal.Write(line);
    if (c == kOsOk && !CopyOver(backup.c_str(), file.path.c_str(),
                                file.before, &fault)) {
      if (fault.mismatch) {
        ++leftAlone;
        result["result"] = "bad_backup";
        if (json)
          report.Item(result);
        else
          SayFileLine(kRefused, file.path, kUndoBadBackup);
        continue;
      }
      result["result"] = "failed";
      result["what"] = "restore";
      result["reason"] = CodeJson(fault.code);
      if (json)
        report.Item(result);
      else
        SayCodeFailure(kErrUndo, file.path, fault.code);
      exitCode = kRepairFailed;
      break;
    }
    if (c == kOsOk) {
      line["step"] = kStepUndone;
      line["sha256"] = file.before.sha256;
      c = journal.Write(line);
      ++restored;
    }
    if (c) {
      result["result"] = "failed";
      result["what"] = "journal";
      if (json) {
        report.Item(result);
      } else {
        SayCodeFailure(kErrJournal, journalPath, c);
      }
      exitCode = kRepairFailed;
      break;
    }
    result["result"] = "restored";
    if (json)
      report.Item(result);
    else
      SayFileLine(kUndone, file.path);
  }
  if (OsCode c = journal.Close(); c && exitCode != kRepairFailed) {
    exitCode = kRepairFailed;
    if (!json) SayCodeFailure(kErrJournal, journalPath, c);
  }
  if (exitCode == kRepairDone && leftAlone) exitCode = kRepairRefused;
  if (json) {
    report.EndArray();
    report.Field("restored", restored);
    report.Field("left_alone", leftAlone);
    report.Field("damaged_lines", damaged);
    report.Field("exit_code", exitCode);
    report.End();
    EndProcess(exitCode);
  }
  EndLine();
  SayFigure(kFilesUndone, restored);
  SayFigure(kFilesRefused, leftAlone);
  if (damaged) SayFigure(kDamagedLines, damaged);
  if (files.empty()) SayLine(kUndoNothing);
  EndProcess(exitCode);
}
