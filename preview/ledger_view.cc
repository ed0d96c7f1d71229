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
#include "preview/texts.h"
#include "words/json_report.h"
#include "words/say.h"
#include "words/texts.h"
#include "words/trouble_words.h"

namespace {

// The name cut to the characters perstam keeps of it (as many bytes as
// those take in the program's form, up to four each in UTF-8).
BoundedText<kFileNameMax * 4> cutName;
// The file opened: the name as given with --period, else the cut name.
const char* openName;
size_t openNameLength;

LedgerReader reader;
bool jsonStarted;
JsonReport report;

// Entries are read this many at a time.
constexpr size_t kChunkEntries = 256;
unsigned char chunk[kChunkEntries * EntrySize];

// The listing's rows gather here and go out a buffer at a time: a file of a
// million entries is a few hundred console writes, not two million.
char rows[64 * 1024];
size_t rowsUsed;
// The widest row: a number of up to 10 digits, five dates of up to
// "255.255.65535!" each after a space, and the line end.
constexpr size_t kRowMax = 10 + 5 * 15 + 2;

void FlushRows() {
  if (rowsUsed) SayText(rows, rowsUsed);
  rowsUsed = 0;
}

// The entry number's column: "Pozycja", or as wide as the file's last
// number, so that every row of the file lines up.
int numberWidth;
// Each date's column: a space, then the widest date a stored value can make
// ("255.255.65535") and its mark, so that any byte in a date keeps the
// columns.
constexpr int kDateWidth = 14;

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
  FlushRows();
  if (jsonStarted) {
    report.Flush();
    EndLine();  // what follows is no JSON
  }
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

// Which test the name failed, so that the bookkeeper knows what to mend.
void SayNameFault(NameFault fault,
                  const BoundedText<kFileNameMax * 4>& name) {
  switch (fault) {
    case NameFault::DotPlace:
      SayLine(kErrFaultDot);
      // The commonest cause: a path typed in front of the name.
      if (std::strpbrk(name.chars, kPathSeparator == '\\' ? "\\/:" : "/"))
        SayLine(kErrFaultDirectory);
      break;
    case NameFault::QuestionMark:
      // A "?" the user did not type stands for a character the system's
      // code page lacks, as perstam would be handed the name.
      SayLine(std::memchr(name.chars, '?', name.length) ? kErrFaultQuestion
                                                         : kErrFaultLetter);
      break;
    case NameFault::Year: SayLine(kErrFaultYear); break;
    case NameFault::Month: SayLine(kErrFaultMonth); break;
    case NameFault::None: break;
  }
}

// Without --period: perstam's own name rules, on the name cut as perstam
// cuts it; that cut name is the file perstam would open.
LedgerPeriod PeriodFromFileName(const BoundedText<kArgumentMax>& given,
                                bool json) {
  // Judged as perstam sees it, in its code page.
  char seen[kFileNameMax];
  size_t taken;
  size_t length = Os().NameAsPerstamTakesIt(given.chars, given.length, seen,
                                            kFileNameMax, &taken);
  cutName.Assign(given.chars, taken);
  LedgerName name = ParseLedgerName(seen, length);
  if (name.verdict != NameVerdict::Accepted) {
    bool rejected = name.verdict == NameVerdict::Rejected;
    Say(kErrPrefix);
    Say(kErrName);
    SayName(given.chars, given.length);
    SayLine(rejected ? kErrShape : kErrRange);
    if (rejected) SayNameFault(name.fault, cutName);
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

// `value` in decimal, zero-padded to `width` digits; returns the end.
// By hand, as the listing of a large file runs it five million times.
char* AppendDecimal(char* out, uint64_t value, int width, char pad) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < width; ++i) *out++ = pad;
  while (n) *out++ = digits[--n];
  return out;
}

// Appends a literal text; returns the end.
template <size_t N>
char* AppendLiteral(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* AppendBool(char* out, bool value) {
  return value ? AppendLiteral(out, "true") : AppendLiteral(out, "false");
}

// One entry as a JSON object: its number and its five dates (null when
// empty) with their marks. Written by hand, as the listing's rows are: the
// values are numbers, booleans and fixed texts, with the keys in the
// library's order.
void JsonEntry(uint64_t number, const EntryMarks& e) {
  char text[640];
  char* out = AppendLiteral(text, "{\"dates\":[");
  for (size_t i = 0; i < DateFieldCount; ++i) {
    if (i) *out++ = ',';
    const TData& date = e.dates[i];
    if (IsEmptyDate(date)) {
      out = AppendLiteral(out, "null");
      continue;
    }
    const DateMarks& m = e.marks[i];
    out = AppendLiteral(out, "{\"changes\":");
    out = AppendBool(out, m.changes);
    out = AppendLiteral(out, ",\"day\":");
    out = AppendDecimal(out, date.Dzien, 1, '0');
    out = AppendLiteral(out, ",\"impossible\":");
    out = AppendBool(out, m.impossible);
    out = AppendLiteral(out, ",\"impossible_now\":");
    out = AppendBool(out, m.impossibleNow);
    out = AppendLiteral(out, ",\"mark\":\"");
    if (Mark(m) != ' ') *out++ = Mark(m);
    out = AppendLiteral(out, "\",\"month\":");
    out = AppendDecimal(out, date.Miesiac, 1, '0');
    out = AppendLiteral(out, ",\"year\":");
    out = AppendDecimal(out, date.Rok, 1, '0');
    *out++ = '}';
  }
  out = AppendLiteral(out, "],\"number\":");
  out = AppendDecimal(out, number, 1, '0');
  *out++ = '}';
  report.ItemText(text, static_cast<size_t>(out - text));
}

// One row: the entry's number and its five dates, each marked when the
// re-stamp rule would change it (*) or leave it on a day the month does not
// have (!).
void TextEntry(uint64_t number, const EntryMarks& e) {
  if (sizeof rows - rowsUsed < kRowMax) FlushRows();
  char* const row = rows + rowsUsed;
  char* out = AppendDecimal(row, number, numberWidth, ' ');
  for (size_t i = 0; i < DateFieldCount; ++i) {
    const TData& date = e.dates[i];
    *out++ = ' ';
    char* cell = out;
    // "dd.mm.yyyy" and its mark; an empty date stays blank.
    if (!IsEmptyDate(date)) {
      out = AppendDecimal(out, date.Dzien, 2, '0');
      *out++ = '.';
      out = AppendDecimal(out, date.Miesiac, 2, '0');
      *out++ = '.';
      out = AppendDecimal(out, date.Rok, 4, '0');
      *out++ = Mark(e.marks[i]);
    }
    while (out < cell + kDateWidth) *out++ = ' ';
  }
  while (out > row && out[-1] == ' ') --out;
  *out++ = '\r';
  *out++ = '\n';
  rowsUsed += static_cast<size_t>(out - row);
}

// "Pozycja" and "Data 1" to "Data 5" over their columns.
void Columns() {
  char text[kRowMax];
  int n = std::snprintf(text, sizeof text, "%*s", numberWidth, kColumnEntry);
  size_t used = static_cast<size_t>(n);
  for (size_t i = 1; i <= DateFieldCount; ++i) {
    n = std::snprintf(text + used, sizeof text - used, " %s%zu", kColumnDate,
                      i);
    used += static_cast<size_t>(n);
    for (; i < DateFieldCount && n < kDateWidth + 1; ++n) text[used++] = ' ';
  }
  SayText(text, used);
  EndLine();
}

void Header(const Options& options, const BoundedText<kArgumentMax>& given,
            LedgerPeriod period) {
  if (options.json) {
    report.Begin();
    jsonStarted = true;
    nlohmann::json names;
    PutName(names, "file", openName, openNameLength);
    if (!options.periodFromOption && cutName.length < given.length)
      PutName(names, "given", given.chars, given.length);
    for (auto& [key, value] : names.items()) report.Field(key.c_str(), value);
    report.Field("period",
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
  SayImpossibleNow(t);
  SayFigure(kAlreadyRight, t.entriesRight);
  SayFigure(kTail, t.tail);
  if (t.tail) SayLine(kTailNote);
  EndLine();
  SayLine(t.toChange ? kVerdictChange : kVerdictNone);
  // Last, so it is what the bookkeeper reads when the listing is long.
  SayImpossibleNote(t);
}

}  // namespace

void ShowLedgerFile(const Options& options) {
  const BoundedText<kArgumentMax>& given = options.file;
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
  numberWidth = std::snprintf(nullptr, 0, "%llu",
                              static_cast<unsigned long long>(reader.entries()));
  if (numberWidth < static_cast<int>(std::strlen(kColumnEntry)))
    numberWidth = static_cast<int>(std::strlen(kColumnEntry));
  rowsUsed = 0;
  if (options.json) {
    report.BeginArray("entries");
  } else {
    EndLine();
    Columns();
  }

  Tally tally;
  for (uint64_t number = 1; number <= reader.entries();) {
    size_t count;
    if (!reader.Read(chunk, kChunkEntries, &count, &trouble)) Fail(trouble);
    for (size_t i = 0; i < count; ++i, ++number) {
      EntryMarks marks = MarkEntry(chunk + i * EntrySize, period);
      CountEntry(marks, tally);
      if (options.json) {
        JsonEntry(number, marks);
      } else {
        TextEntry(number, marks);
      }
    }
  }
  FlushRows();
  if (!reader.Close(&trouble)) Fail(trouble);
  tally.tail = reader.tail();
  int exitCode = tally.toChange ? kExitWouldChange : kExitNothingToChange;

  if (!options.json) {
    Sums(tally);
    EndProcess(exitCode);
  }
  report.EndArray();
  report.Field("summary", {{"entries", tally.entries},
                         {"dates_to_change", tally.toChange},
                         {"entries_right", tally.entriesRight},
                         {"impossible_days", tally.impossible},
                         {"impossible_already", tally.impossibleNow},
                         {"tail_bytes", tally.tail}});
  report.Field("exit_code", exitCode);
  report.End();
  EndProcess(exitCode);
}
