#include "preview/preview.h"

#include <cstdio>
#include <cstring>

#include "common/bounded_text.h"
#include "common/tdata.h"
#include "ledger/day_check.h"
#include "ledger/entry.h"
#include "ledger/name_rules.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "preview/json_report.h"
#include "preview/office_texts.h"
#include "preview/say.h"
#include "preview/scan.h"
#include "preview/texts.h"

namespace {

// Read-only and sharing with everyone: the preview must never stand in the
// way of a reader, and a writer holding the file exclusively (perstam with a
// colours file) keeps the preview out, which it reports.
constexpr TOpenMode kReadShared{Access::Read, Sharing::All};

// Arguments are looked at up to this index; one more is "too many".
constexpr int kArgumentsScanned = 16;
// The longest argument taken; a longer one is refused, not cut, so that no
// other file than the one named is ever opened.
constexpr size_t kArgumentMax = 255;

char argument[kArgumentMax + 1];
// The name as given, and the one opened (perstam's 12-character cut when
// the period comes from the name).
BoundedText<kArgumentMax> givenName;
// The name cut to the characters perstam keeps of it.
BoundedText<kFileNameMax> cutName;
const char* openName;
size_t openNameLength;
bool periodFromOption;
// The period the dates are held to.
uint16_t periodYear;
uint8_t periodMonth;
// --scan and the directories named; --json.
bool scanMode;
bool jsonOutput;
BoundedText<kArgumentMax> names[kArgumentsScanned];
size_t nameCount;
JsonReport json;

TZapisKPR entry;
char row[128];

void SayPeriod(uint8_t month, uint16_t year) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%02u.%04u", month, year);
  SayText(text, static_cast<size_t>(n));
}

// "Błąd: <text>" and a line end, then the pointer to the help.
[[noreturn]] void UsageError(const char* text, const char* value = nullptr,
                             size_t valueLength = 0,
                             const char* after = nullptr) {
  Say(kErrPrefix);
  Say(text);
  if (value) SayName(value, valueLength);
  if (after) Say(after);
  EndLine();
  SayLine(kErrSeeHelp);
  EndProcess(kExitError);
}

[[noreturn]] void ShowHelp() {
  static const char* const lines[] = {
      kHelp1,  kHelp2,     kHelp3,     "",         kHelp4,     kHelp5,
      kHelp6,  kHelpScan1, "",         kHelp7,     kHelp8,     kHelp9,
      kHelp10, kHelpScan2, kHelpScan3, kHelpJson,  kHelp11,    kImpossibleMark,
      "",      kHelp12};
  for (const char* line : lines) SayLine(line);
  EndProcess(kExitNothingToChange);
}

// "Błąd: <what> NAME: <reason>" for a failed file call.
[[noreturn]] void FileError(const char* what, OsCode code) {
  Say(kErrPrefix);
  Say(what);
  SayName(openName, openNameLength);
  Say(kErrColon);
  bool isDirectory = false;
  switch (code) {
    case kOsFileNotFound: Say(kErrNotFound); break;
    case kOsPathNotFound: Say(kErrPathNotFound); break;
    case kOsSharingViolation: Say(kErrLocked); break;
    case kOsAccessDenied:
      // Wildcards would make the lookup match some other entry.
      if (!std::strpbrk(openName, "*?") &&
          Os().FindEntry(openName, &isDirectory) && isDirectory) {
        Say(kErrDirectory);
      } else {
        Say(kErrAccess);
      }
      break;
    default:
      Say(kErrSystem);
      SayNumber(static_cast<uint64_t>(code));
      Say(kDot);
  }
  EndLine();
  EndProcess(kExitError);
}

[[noreturn]] void FileFailure(const char* what, OsCode code, FileRef file) {
  // The run ends as an error either way, and the process's end releases
  // the file should closing fail too.
  (void)Os().Close(file);
  FileError(what, code);
}

// Takes the arguments: options, then at most one file name.
void TakeArguments() {
  bool optionsEnded = false;
  for (int i = 1; i <= kArgumentsScanned + 1; ++i) {
    size_t n = Os().Argument(i, argument, kArgumentMax);
    if (n == 0) continue;  // an empty argument counts for nothing
    if (i > kArgumentsScanned) UsageError(kErrTooMany);
    if (n == kArgumentMax) UsageError(kErrTooLong);
    if (!optionsEnded && argument[0] == '-' && argument[1] == '-') {
      if (std::strcmp(argument, "--") == 0) {
        optionsEnded = true;
        continue;
      }
      if (std::strcmp(argument, "--help") == 0) ShowHelp();
      if (std::strcmp(argument, "--scan") == 0) {
        scanMode = true;
        continue;
      }
      if (std::strcmp(argument, "--json") == 0) {
        jsonOutput = true;
        continue;
      }
      const char* value = nullptr;
      if (std::strncmp(argument, "--period=", 9) == 0) {
        value = argument + 9;
      } else if (std::strcmp(argument, "--period") == 0) {
        ++i;
        n = i <= kArgumentsScanned ? Os().Argument(i, argument, kArgumentMax)
                                   : 0;
        if (n == 0) UsageError(kErrNoPeriod);
        value = argument;
      } else {
        UsageError(kErrUnknownOption, argument, n, kDot);
      }
      if (!ParsePeriod(value, &periodYear, &periodMonth))
        UsageError(kErrBadPeriod, value, std::strlen(value),
                   kErrBadPeriodRule);
      periodFromOption = true;
      continue;
    }
    if (!optionsEnded &&
        (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "/?") == 0))
      ShowHelp();
    names[nameCount++].Assign(argument, n);
  }
  if (scanMode) {
    if (periodFromOption) UsageError(kErrScanPeriod);
    if (nameCount == 0) UsageError(kErrNoDirectory);
    return;
  }
  if (nameCount > 1) UsageError(kErrTooMany);
  if (nameCount == 0) UsageError(kErrNoName);
  givenName.Assign(names[0]);
}

// Without --period: perstam's own name rules, on the name cut as perstam
// cuts it; that cut name is the file perstam would open.
void PeriodFromFileName() {
  cutName.Assign(givenName);
  LedgerName name = ParseLedgerName(cutName.chars, cutName.length);
  if (name.verdict != NameVerdict::Accepted) {
    bool rejected = name.verdict == NameVerdict::Rejected;
    Say(kErrPrefix);
    Say(kErrName);
    SayName(givenName.chars, givenName.length);
    SayLine(rejected ? kErrShape : kErrRange);
    SayLine(rejected ? kErrShape2 : kErrRange2);
    EndProcess(kExitError);
  }
  periodYear = name.year;
  periodMonth = name.month;
  if (cutName.length < givenName.length && !jsonOutput) {
    Say(kNoteCut);
    SayName(cutName.chars, cutName.length);
    EndLine();
  }
  openName = cutName.chars;
  openNameLength = cutName.length;
}

// What one entry's dates come to.
struct EntryCounts {
  int changing;        // dates the re-stamp would change
  int impossible;      // dates it would leave on a day the month lacks
  int impossibleNow;   // of those, dates already so
};

char Mark(DateMarks m) { return m.impossible ? '!' : m.changes ? '*' : ' '; }

// One entry as a JSON object: its number and its five dates (null when
// empty) with their marks.
void JsonEntry(uint64_t number) {
  nlohmann::json dates = nlohmann::json::array();
  for (size_t offset : DateFields) {
    TData date = LoadDate(entry.bytes + offset);
    if (IsEmptyDate(date)) {
      dates.push_back(nullptr);
      continue;
    }
    DateMarks m = MarkDate(date, periodMonth, periodYear);
    dates.push_back({{"day", date.Dzien},
                     {"month", date.Miesiac},
                     {"year", date.Rok},
                     {"mark", Mark(m) == ' ' ? "" : std::string(1, Mark(m))},
                     {"changes", m.changes},
                     {"impossible", m.impossible},
                     {"impossible_now", m.impossibleNow}});
  }
  json.Item({{"number", number}, {"dates", dates}});
}

// One row: the entry's number and its five dates, each marked when the
// re-stamp rule would change it (*) or leave it on a day the month does not
// have (!). With JSON, the entry as an object instead.
EntryCounts ShowEntry(uint64_t number) {
  EntryCounts counts{};
  for (size_t offset : DateFields) {
    DateMarks m =
        MarkDate(LoadDate(entry.bytes + offset), periodMonth, periodYear);
    counts.changing += m.changes;
    counts.impossible += m.impossible;
    counts.impossibleNow += m.impossible && m.impossibleNow;
  }
  if (jsonOutput) {
    JsonEntry(number);
    return counts;
  }
  int n = std::snprintf(row, sizeof row, "%7llu",
                        static_cast<unsigned long long>(number));
  size_t used = static_cast<size_t>(n);
  for (size_t offset : DateFields) {
    TData date = LoadDate(entry.bytes + offset);
    // Wide enough for any stored value; a date is "  dd.mm.yyyy" and its
    // mark, an empty date stays blank.
    if (IsEmptyDate(date)) {
      n = std::snprintf(row + used, sizeof row - used, "%13s", "");
    } else {
      n = std::snprintf(row + used, sizeof row - used, "  %02u.%02u.%04u%c",
                        date.Dzien, date.Miesiac, date.Rok,
                        Mark(MarkDate(date, periodMonth, periodYear)));
    }
    used += static_cast<size_t>(n);
  }
  while (used > 0 && row[used - 1] == ' ') --used;
  SayText(row, used);
  EndLine();
  return counts;
}

void SummaryLine(const char* label, uint64_t value) {
  Say(label);
  SayNumber(value);
  EndLine();
}

[[noreturn]] void ShowLedger() {
  Platform& os = Os();
  FileRef file;
  if (OsCode code = os.Open(openName, kReadShared, &file))
    FileError(kErrOpen, code);
  uint64_t size;
  if (OsCode code = os.Size(file, &size)) FileFailure(kErrRead, code, file);
  uint64_t count = size / EntrySize;
  uint64_t tail = size % EntrySize;

  if (jsonOutput) {
    json.Begin();
    nlohmann::json names;
    PutName(names, "file", openName, openNameLength);
    if (!periodFromOption && cutName.length < givenName.length)
      PutName(names, "given", givenName.chars, givenName.length);
    for (auto& [key, value] : names.items()) json.Field(key.c_str(), value);
    json.Field("period", {{"year", periodYear},
                          {"month", periodMonth},
                          {"from", periodFromOption ? "option" : "name"}});
  } else {
    Say(kFile);
    SayName(openName, openNameLength);
    EndLine();
    Say(periodFromOption ? kPeriodFromOption : kPeriodFromName);
    SayPeriod(periodMonth, periodYear);
    EndLine();
  }
  // perstam counts in 32 bits and refuses a file with more entries.
  if (count > static_cast<uint64_t>(INT32_MAX)) {
    (void)os.Close(file);  // ending as an error; see FileFailure
    if (jsonOutput) EndLine();  // what follows is no JSON
    Say(kErrPrefix);
    SayLine(kErrTooBig);
    EndProcess(kExitError);
  }
  if (jsonOutput) {
    json.BeginArray("entries");
  } else {
    EndLine();
    SayLine(kColumns);
  }

  uint64_t datesToChange = 0;
  uint64_t entriesRight = 0;
  uint64_t impossible = 0;
  uint64_t impossibleNow = 0;
  for (uint64_t i = 0; i < count; ++i) {
    size_t done;
    if (OsCode code = os.ReadAt(file, i * EntrySize, entry.bytes, EntrySize,
                                &done))
      FileFailure(kErrRead, code, file);
    if (done != EntrySize) {
      (void)os.Close(file);  // ending as an error; see FileFailure
      if (jsonOutput) EndLine();  // what follows is no JSON
      Say(kErrPrefix);
      Say(kErrRead);
      SayName(openName, openNameLength);
      Say(kErrColon);
      SayLine(kErrShrunk);
      EndProcess(kExitError);
    }
    EntryCounts counts = ShowEntry(i + 1);
    datesToChange += static_cast<uint64_t>(counts.changing);
    impossible += static_cast<uint64_t>(counts.impossible);
    impossibleNow += static_cast<uint64_t>(counts.impossibleNow);
    if (counts.changing == 0) ++entriesRight;
  }
  if (OsCode code = os.Close(file)) FileError(kErrClose, code);
  int exitCode = datesToChange ? kExitWouldChange : kExitNothingToChange;

  if (jsonOutput) {
    json.EndArray();
    json.Field("summary", {{"entries", count},
                           {"dates_to_change", datesToChange},
                           {"entries_right", entriesRight},
                           {"impossible_days", impossible},
                           {"impossible_already", impossibleNow},
                           {"tail_bytes", tail}});
    json.Field("exit_code", exitCode);
    json.End();
    EndProcess(exitCode);
  }
  EndLine();
  SummaryLine(kEntries, count);
  SummaryLine(kToChange, datesToChange);
  SummaryLine(kImpossible, impossible);
  if (impossibleNow) SummaryLine(kImpossibleNow, impossibleNow);
  SummaryLine(kAlreadyRight, entriesRight);
  SummaryLine(kTail, tail);
  if (tail) SayLine(kTailNote);
  EndLine();
  SayLine(datesToChange ? kVerdictChange : kVerdictNone);
  // Last, so it is what the bookkeeper reads when the listing is long.
  if (impossible) {
    SayLine(kImpossibleNote1);
    SayLine(kImpossibleNote2);
  }
  EndProcess(exitCode);
}

}  // namespace

bool ParsePeriod(const char* text, uint16_t* year, uint8_t* month) {
  const char* dot = std::strchr(text, '.');
  if (!dot) return false;
  int32_t y, m;
  if (!ParseInt(text, static_cast<size_t>(dot - text), &y) ||
      !ParseInt(dot + 1, std::strlen(dot + 1), &m))
    return false;
  if (y < 0 || y > 65535 || m < 1 || m > 12) return false;
  *year = static_cast<uint16_t>(y);
  *month = static_cast<uint8_t>(m);
  return true;
}

void PreviewMain() {
  periodFromOption = false;
  scanMode = false;
  jsonOutput = false;
  nameCount = 0;
  TakeArguments();
  if (scanMode) {
    const char* directories[kArgumentsScanned];
    for (size_t i = 0; i < nameCount; ++i) directories[i] = names[i].chars;
    ScanMain(directories, nameCount, jsonOutput);
  }
  if (periodFromOption) {
    openName = givenName.chars;
    openNameLength = givenName.length;
  } else {
    PeriodFromFileName();
  }
  ShowLedger();
}
