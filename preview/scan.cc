#include "preview/scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/tdata.h"
#include "ledger/day_check.h"
#include "ledger/entry.h"
#include "ledger/name_rules.h"
#include "platform/platform.h"
#include "preview/json_report.h"
#include "preview/office_texts.h"
#include "preview/preview.h"
#include "preview/say.h"
#include "preview/texts.h"

namespace {

// As the single-file view: read-only, sharing with everyone.
constexpr TOpenMode kReadShared{Access::Read, Sharing::All};

// The longest path walked; a longer one is reported and skipped.
constexpr size_t kPathMax = 4095;
// Each file is read through this one buffer, whatever its size.
constexpr size_t kChunkEntries = 256;
unsigned char chunk[kChunkEntries * EntrySize];

// Progress shows once a scan has taken this long, redrawn at most this often.
constexpr uint64_t kProgressAfterMs = 500;
constexpr uint64_t kProgressEveryMs = 100;

// The path column is this wide; a longer path pushes the row along.
constexpr size_t kPathColumn = 40;

struct Figures {
  uint64_t entries = 0;
  uint64_t toChange = 0;       // dates a re-stamp would change
  uint64_t impossible = 0;     // dates left on a day the month does not have
  uint64_t impossibleNow = 0;  // of those, already so before the re-stamp
  uint64_t tail = 0;           // bytes past the last whole entry
};

struct Totals {
  Figures sum;
  uint64_t files = 0;
  uint64_t filesToChange = 0;
  uint64_t errors = 0;
};

// What failed, for the message and for JSON.
enum class Step { List, Open, Read, Close, Path };

struct Scan {
  JsonReport* json;  // null for the text view
  char path[kPathMax + 1];
  size_t pathLength;
  Totals totals;
  bool progress;      // standard error is a terminal and still takes text
  uint64_t started;
  uint64_t drawnAt;
  size_t drawnWidth;  // columns of the progress line now on screen; 0: none
};

// --- progress ---------------------------------------------------------

void WriteProgress(Scan& s, const char* text, size_t n) {
  // Standard error is not the program's output: a progress line that
  // cannot be written is given up, and the scan goes on.
  if (s.progress && Os().ConsoleWrite(ConsoleText::Progress, text, n))
    s.progress = false;
}

void ClearProgress(Scan& s) {
  if (s.drawnWidth == 0) return;
  char blank[128];
  size_t n = std::min(s.drawnWidth, sizeof blank - 2);
  blank[0] = '\r';
  std::memset(blank + 1, ' ', n);
  blank[n + 1] = '\r';
  WriteProgress(s, blank, n + 2);
  s.drawnWidth = 0;
}

void DrawProgress(Scan& s) {
  if (!s.progress) return;
  uint64_t now = Os().Milliseconds();
  if (now - s.started < kProgressAfterMs ||
      (s.drawnWidth && now - s.drawnAt < kProgressEveryMs))
    return;
  s.drawnAt = now;
  char line[128];
  int n = std::snprintf(line, sizeof line, "\r%s%llu%s%llu", kProgress,
                        static_cast<unsigned long long>(s.totals.files),
                        kProgressEntries,
                        static_cast<unsigned long long>(s.totals.sum.entries));
  WriteProgress(s, line, static_cast<size_t>(n));
  // Redrawn in place: the line never gets shorter, so nothing stays behind.
  s.drawnWidth = static_cast<size_t>(n) - 1;
}

// --- rows ---------------------------------------------------------------

const char* ReasonText(OsCode code) {
  switch (code) {
    case kOsFileNotFound: return kErrNotFound;
    case kOsPathNotFound: return kErrPathNotFound;
    case kOsSharingViolation: return kErrLocked;
    case kOsAccessDenied: return kErrAccess;
    default: return nullptr;  // the system's number
  }
}

const char* ReasonKey(OsCode code) {
  switch (code) {
    case kOsFileNotFound: return "not_found";
    case kOsPathNotFound: return "path_not_found";
    case kOsSharingViolation: return "locked";
    case kOsAccessDenied: return "access_denied";
    default: return "system";
  }
}

const char* StepKey(Step step) {
  switch (step) {
    case Step::List: return "list";
    case Step::Open: return "open";
    case Step::Read: return "read";
    case Step::Close: return "close";
    case Step::Path: return "path";
  }
  return "";
}

// One line for a directory or file that could not be looked at; the scan
// goes on. `special` is a reason of the preview's own (the file shrank, is
// too big, the path is too long) in place of a system error.
void Failed(Scan& s, Step step, OsCode code, const char* special = nullptr,
            const char* specialKey = nullptr) {
  ++s.totals.errors;
  ClearProgress(s);
  if (s.json) {
    nlohmann::json row;
    PutName(row, "path", s.path, s.pathLength);
    row["type"] = step == Step::List ? "directory" : "file";
    // A directory that is not there is "not_found" whichever way the
    // system puts it.
    const char* reason = special ? specialKey
                         : step == Step::List && code == kOsPathNotFound
                             ? "not_found"
                             : ReasonKey(code);
    nlohmann::json error = {{"step", StepKey(step)}, {"reason", reason}};
    if (!special) error["code"] = code;
    row["error"] = error;
    s.json->Item(row);
    return;
  }
  Say(kErrPrefix);
  Say(step == Step::List    ? kErrList
      : step == Step::Read  ? kErrRead
      : step == Step::Close ? kErrClose
      : step == Step::Path  ? kErrList
                            : kErrOpen);
  SayName(s.path, s.pathLength);
  Say(kErrColon);
  if (special) {
    Say(special);
  } else if (step == Step::List && code == kOsAccessDenied) {
    Say(kErrDirAccess);
  } else if (step == Step::List && code == kOsFileNotFound) {
    Say(kErrPathNotFound);  // the directory itself is missing
  } else if (const char* reason = ReasonText(code)) {
    Say(reason);
  } else {
    Say(kErrSystem);
    SayNumber(static_cast<uint64_t>(code));
    Say(kDot);
  }
  EndLine();
}

void Row(Scan& s, uint16_t year, uint8_t month, const Figures& f) {
  Totals& t = s.totals;
  ++t.files;
  t.filesToChange += f.toChange != 0;
  t.sum.entries += f.entries;
  t.sum.toChange += f.toChange;
  t.sum.impossible += f.impossible;
  t.sum.impossibleNow += f.impossibleNow;
  t.sum.tail += f.tail;
  ClearProgress(s);
  if (s.json) {
    nlohmann::json row;
    PutName(row, "path", s.path, s.pathLength);
    row["type"] = "file";
    row["period"] = {{"year", year}, {"month", month}};
    row["entries"] = f.entries;
    row["dates_to_change"] = f.toChange;
    row["impossible_days"] = f.impossible;
    row["impossible_already"] = f.impossibleNow;
    row["tail_bytes"] = f.tail;
    s.json->Item(row);
  } else {
    SayName(s.path, s.pathLength);
    char text[64];
    int pad = s.pathLength < kPathColumn
                  ? static_cast<int>(kPathColumn - s.pathLength)
                  : 0;
    std::snprintf(text, sizeof text, "%*s  %02u.%04u", pad, "", month, year);
    Say(text);
    SayColumn(f.entries, 9);
    SayColumn(f.toChange, 11);
    SayColumn(f.impossible, 9);
    SayColumn(f.tail, 8);
    EndLine();
  }
  DrawProgress(s);
}

// --- one file -----------------------------------------------------------

void ScanFile(Scan& s, uint16_t year, uint8_t month) {
  Platform& os = Os();
  FileRef file;
  if (OsCode code = os.Open(s.path, kReadShared, &file))
    return Failed(s, Step::Open, code);
  uint64_t size;
  if (OsCode code = os.Size(file, &size)) {
    (void)os.Close(file);  // already failed; this is what gets reported
    return Failed(s, Step::Read, code);
  }
  Figures f;
  f.entries = size / EntrySize;
  f.tail = size % EntrySize;
  // perstam counts in 32 bits and refuses a file with more entries.
  if (f.entries > static_cast<uint64_t>(INT32_MAX)) {
    (void)os.Close(file);
    return Failed(s, Step::Read, 0, kErrTooBig, "too_big");
  }
  for (uint64_t at = 0; at < f.entries;) {
    size_t take = static_cast<size_t>(
        std::min<uint64_t>(f.entries - at, kChunkEntries));
    size_t done;
    OsCode code = os.ReadAt(file, at * EntrySize, chunk, take * EntrySize,
                            &done);
    if (code || done != take * EntrySize) {
      (void)os.Close(file);
      if (code) return Failed(s, Step::Read, code);
      return Failed(s, Step::Read, 0, kErrShrunk, "shrunk");
    }
    DateCounts counts;
    CountDates(chunk, take, month, year, counts);
    f.toChange += counts.changes;
    f.impossible += counts.impossible;
    f.impossibleNow += counts.impossibleNow;
    at += take;
  }
  if (OsCode code = os.Close(file)) return Failed(s, Step::Close, code);
  Row(s, year, month, f);
}

// --- the walk -----------------------------------------------------------

struct Listed {
  std::string name;
  bool directory;
};

bool Collect(const char* name, EntryKind kind, void* ctx) {
  auto* listed = static_cast<std::vector<Listed>*>(ctx);
  uint16_t year;
  uint8_t month;
  // Linked directories are never followed: a link back up would make the
  // walk endless. Only what the walk goes into or reads is kept.
  if (kind == EntryKind::Directory) {
    listed->push_back({name, true});
  } else if (kind != EntryKind::LinkedDirectory &&
             IsScannedLedgerName(name, &year, &month)) {
    listed->push_back({name, false});
  }
  return true;
}

bool Append(Scan& s, const std::string& name) {
  size_t at = s.pathLength;
  // "biuro/" and, on Windows, "C:" need none: "C:" + "\\" would name the
  // drive's root instead of its current directory.
  char last = at > 0 ? s.path[at - 1] : '\0';
  bool separator = last == kPathSeparator || last == '/' ||
                   (kPathSeparator == '\\' && last == ':');
  size_t length = at + !separator + name.size();
  if (length > kPathMax) return false;
  if (!separator) s.path[at++] = kPathSeparator;
  std::memcpy(s.path + at, name.data(), name.size());
  s.pathLength = length;
  s.path[length] = '\0';
  return true;
}

// Depth first, each directory's entries in byte order, so the rows come in
// the same order every time. The names of one directory are held while its
// subdirectories are walked, so memory follows the listings on one path
// down the tree, never the number or size of the files.
void WalkDirectory(Scan& s) {
  std::vector<Listed> listed;
  if (OsCode code = Os().ListDirectory(s.path, Collect, &listed))
    return Failed(s, Step::List, code);
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  size_t base = s.pathLength;
  for (const Listed& entry : listed) {
    if (!Append(s, entry.name)) {
      // Shown as the directory and the name that did not fit.
      std::string shown = std::string(s.path, base) + kPathSeparator;
      size_t keep = std::min(entry.name.size(), kPathMax - shown.size());
      shown += entry.name.substr(0, keep);
      std::memcpy(s.path, shown.data(), shown.size());
      s.pathLength = shown.size();
      Failed(s, Step::Path, 0, kErrPathTooLong, "path_too_long");
    } else if (entry.directory) {
      WalkDirectory(s);
    } else {
      uint16_t year;
      uint8_t month;
      IsScannedLedgerName(entry.name.c_str(), &year, &month);
      ScanFile(s, year, month);
    }
    s.pathLength = base;
    s.path[base] = '\0';
  }
}

// --- totals -------------------------------------------------------------

void Total(const char* label, uint64_t value) {
  Say(label);
  SayNumber(value);
  EndLine();
}

int ExitCode(const Totals& t) {
  return t.errors             ? kExitError
         : t.sum.toChange > 0 ? kExitWouldChange
                              : kExitNothingToChange;
}

void ShowTotals(const Totals& t) {
  EndLine();
  Total(kFiles, t.files);
  Total(kEntries, t.sum.entries);
  Total(kToChange, t.sum.toChange);
  Total(kImpossible, t.sum.impossible);
  if (t.sum.impossibleNow) Total(kImpossibleNow, t.sum.impossibleNow);
  Total(kTail, t.sum.tail);
  Total(kFilesToChange, t.filesToChange);
  Total(kErrors, t.errors);
  EndLine();
  SayLine(t.sum.toChange ? kScanVerdictChange : kVerdictNone);
  if (t.sum.impossible) {
    SayLine(kImpossibleNote1);
    SayLine(kImpossibleNote2);
  }
  if (t.errors) SayLine(kScanVerdictErrors);
}

void JsonTotals(JsonReport& json, const Totals& t) {
  json.Field("totals", {{"files", t.files},
                        {"entries", t.sum.entries},
                        {"dates_to_change", t.sum.toChange},
                        {"impossible_days", t.sum.impossible},
                        {"impossible_already", t.sum.impossibleNow},
                        {"tail_bytes", t.sum.tail},
                        {"files_to_change", t.filesToChange},
                        {"errors", t.errors}});
  json.Field("exit_code", ExitCode(t));
}

Scan scan;

}  // namespace

bool IsScannedLedgerName(const char* name, uint16_t* year, uint8_t* month) {
  size_t n = std::strlen(name);
  if (n != 10 && n != 11) return false;
  if ((name[4] != 'K' && name[4] != 'k') || name[5] != '8' ||
      name[6] != '8' || name[7] != '0' || name[8] != '.')
    return false;
  for (size_t i = 0; i < 4; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  for (size_t i = 9; i < n; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  LedgerName parsed = ParseLedgerName(name, n);
  if (parsed.verdict != NameVerdict::Accepted) return false;
  *year = parsed.year;
  *month = parsed.month;
  return true;
}

void ScanMain(const char* const* directories, size_t count, bool json) {
  JsonReport report;
  scan = Scan{};
  scan.json = json ? &report : nullptr;
  scan.progress = Os().ProgressIsShown();
  scan.started = Os().Milliseconds();
  if (json) {
    report.Begin();
    report.BeginArray("rows");
  } else {
    char header[128];
    std::snprintf(header, sizeof header, "%-*s  %-7s%9s%11s%9s%8s",
                  static_cast<int>(kPathColumn), "Plik", "Okres", "Pozycji",
                  "Do zmiany", "Dni (!)", "Reszta");
    SayLine(header);
  }
  for (size_t i = 0; i < count; ++i) {
    size_t n = std::strlen(directories[i]);
    scan.pathLength = std::min(n, kPathMax);
    std::memcpy(scan.path, directories[i], scan.pathLength);
    scan.path[scan.pathLength] = '\0';
    if (n > kPathMax) {
      Failed(scan, Step::Path, 0, kErrPathTooLong, "path_too_long");
      continue;
    }
    WalkDirectory(scan);
  }
  ClearProgress(scan);
  if (json) {
    report.EndArray();
    JsonTotals(report, scan.totals);
    report.End();
  } else {
    ShowTotals(scan.totals);
  }
  EndProcess(ExitCode(scan.totals));
}
