#include "preview/ledger_view.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/bounded_text.h"
#include "common/tdata.h"
#include "ledger/entry.h"
#include "ledger/name_rules.h"
#include "office/ledger_reader.h"
#include "office/tally.h"
#include "platform/platform.h"
#include "preview/exit_status.h"
#include "preview/json_report.h"
#include "preview/say.h"
#include "preview/texts.h"
#include "preview/trouble_words.h"

namespace {

// The name cut to the characters perstam keeps of it.
BoundedText<kFileNameMax> cutName;
// The file opened: the name as given with --period, else the cut name.
const char* openName;
size_t openNameLength;

LedgerReader reader;
bool jsonStarted;
JsonReport json;
TZapisKPR entry;
char row[128];

void SayPeriod(LedgerPeriod period) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%02u.%04u", period.month,
                        period.year);
  SayText(text, static_cast<size_t>(n));
}

// An access refused to a name that is a directory is told as such.
// Wildcards would make the lookup match some other entry.
bool NamesDirectory(const char* name) {
  bool isDirectory = false;
  return !std::strpbrk(name, "*?") && Os().FindEntry(name, &isDirectory) &&
         isDirectory;
}

// Ends the run as an error: the file let go of, what JSON was begun left on
// a line of its own, then the one line that says what failed.
[[noreturn]] void Fail(const Trouble& trouble) {
  reader.Abandon();
  if (jsonStarted) EndLine();  // what follows is no JSON
  if (trouble.cause == Cause::TooBig) {
    Say(kErrPrefix);
    SayLine(kErrTooBig);
  } else {
    Subject subject = trouble.step == Step::Open &&
                              trouble.code == kOsAccessDenied &&
                              NamesDirectory(openName)
                          ? Subject::DirectoryAsFile
                          : Subject::File;
    SayTrouble(trouble, subject, openName, openNameLength);
  }
  EndProcess(kExitError);
}

// Without --period: perstam's own name rules, on the name cut as perstam
// cuts it; that cut name is the file perstam would open.
LedgerPeriod PeriodFromFileName(const BoundedText<kArgumentMax>& given,
                                bool json) {
  cutName.Assign(given);
  LedgerName name = ParseLedgerName(cutName.chars, cutName.length);
  if (name.verdict != NameVerdict::Accepted) {
    bool rejected = name.verdict == NameVerdict::Rejected;
    Say(kErrPrefix);
    Say(kErrName);
    SayName(given.chars, given.length);
    SayLine(rejected ? kErrShape : kErrRange);
    SayLine(rejected ? kErrShape2 : kErrRange2);
    EndProcess(kExitError);
  }
  if (cutName.length < given.length && !json) {
    Say(kNoteCut);
    SayName(cutName.chars, cutName.length);
    EndLine();
  }
  return LedgerPeriod{name.year, name.month};
}

char Mark(DateMarks m) { return m.impossible ? '!' : m.changes ? '*' : ' '; }

// One entry as a JSON object: its number and its five dates (null when
// empty) with their marks.
void JsonEntry(uint64_t number, const EntryMarks& e) {
  nlohmann::json dates = nlohmann::json::array();
  for (size_t i = 0; i < DateFieldCount; ++i) {
    const TData& date = e.dates[i];
    if (IsEmptyDate(date)) {
      dates.push_back(nullptr);
      continue;
    }
    const DateMarks& m = e.marks[i];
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
// have (!).
void TextEntry(uint64_t number, const EntryMarks& e) {
  int n = std::snprintf(row, sizeof row, "%7llu",
                        static_cast<unsigned long long>(number));
  size_t used = static_cast<size_t>(n);
  for (size_t i = 0; i < DateFieldCount; ++i) {
    const TData& date = e.dates[i];
    // Wide enough for any stored value; a date is "  dd.mm.yyyy" and its
    // mark, an empty date stays blank.
    if (IsEmptyDate(date)) {
      n = std::snprintf(row + used, sizeof row - used, "%13s", "");
    } else {
      n = std::snprintf(row + used, sizeof row - used, "  %02u.%02u.%04u%c",
                        date.Dzien, date.Miesiac, date.Rok, Mark(e.marks[i]));
    }
    used += static_cast<size_t>(n);
  }
  while (used > 0 && row[used - 1] == ' ') --used;
  SayText(row, used);
  EndLine();
}

void Header(const Options& options, const BoundedText<kArgumentMax>& given,
            LedgerPeriod period) {
  if (options.json) {
    json.Begin();
    jsonStarted = true;
    nlohmann::json names;
    PutName(names, "file", openName, openNameLength);
    if (!options.periodFromOption && cutName.length < given.length)
      PutName(names, "given", given.chars, given.length);
    for (auto& [key, value] : names.items()) json.Field(key.c_str(), value);
    json.Field("period",
               {{"year", period.year},
                {"month", period.month},
                {"from", options.periodFromOption ? "option" : "name"}});
    return;
  }
  Say(kFile);
  SayName(openName, openNameLength);
  EndLine();
  Say(options.periodFromOption ? kPeriodFromOption : kPeriodFromName);
  SayPeriod(period);
  EndLine();
}

void Sums(const Tally& t) {
  EndLine();
  SayFigure(kEntries, t.entries);
  SayFigure(kToChange, t.toChange);
  SayFigure(kImpossible, t.impossible);
  if (t.impossibleNow) SayFigure(kImpossibleNow, t.impossibleNow);
  SayFigure(kAlreadyRight, t.entriesRight);
  SayFigure(kTail, t.tail);
  if (t.tail) SayLine(kTailNote);
  EndLine();
  SayLine(t.toChange ? kVerdictChange : kVerdictNone);
  // Last, so it is what the bookkeeper reads when the listing is long.
  if (t.impossible) {
    SayLine(kImpossibleNote1);
    SayLine(kImpossibleNote2);
  }
}

}  // namespace

void ShowLedgerFile(const Options& options) {
  const BoundedText<kArgumentMax>& given = options.names[0];
  LedgerPeriod period = options.period;
  jsonStarted = false;
  cutName.Assign("");
  if (options.periodFromOption) {
    openName = given.chars;
    openNameLength = given.length;
  } else {
    period = PeriodFromFileName(given, options.json);
    openName = cutName.chars;
    openNameLength = cutName.length;
  }

  Trouble trouble;
  if (!reader.Open(openName, &trouble)) Fail(trouble);
  Header(options, given, period);
  if (!PerstamCanCount(reader.entries()))
    Fail(Trouble{Step::Read, Cause::TooBig, 0});
  if (options.json) {
    json.BeginArray("entries");
  } else {
    EndLine();
    SayLine(kColumns);
  }

  Tally tally;
  for (uint64_t i = 0; i < reader.entries(); ++i) {
    size_t count;
    if (!reader.Read(entry.bytes, 1, &count, &trouble)) Fail(trouble);
    EntryMarks marks = MarkEntry(entry.bytes, period);
    CountEntry(marks, tally);
    if (options.json) {
      JsonEntry(i + 1, marks);
    } else {
      TextEntry(i + 1, marks);
    }
  }
  if (!reader.Close(&trouble)) Fail(trouble);
  tally.tail = reader.tail();
  int exitCode = tally.toChange ? kExitWouldChange : kExitNothingToChange;

  if (!options.json) {
    Sums(tally);
    EndProcess(exitCode);
  }
  json.EndArray();
  json.Field("summary", {{"entries", tally.entries},
                         {"dates_to_change", tally.toChange},
                         {"entries_right", tally.entriesRight},
                         {"impossible_days", tally.impossible},
                         {"impossible_already", tally.impossibleNow},
                         {"tail_bytes", tally.tail}});
  json.Field("exit_code", exitCode);
  json.End();
  EndProcess(exitCode);
}
