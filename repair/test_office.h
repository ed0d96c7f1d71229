// A small office in the fake platform for the repair's tests, and perstam
// as the repair sees it run: a program that re-stamps the file it is given
// by the tests' own rule (ledger_builder's Restamped, never the tool's), or
// finds it locked, or fails half-way.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fake_platform.h"
#include "tests/ledger_builder.h"

// An absolute path of the fake, from its names.
// The refusal of a file that may not be written, as shown after its
// path. On Windows the file's attribute is named first, its commonest
// cause.
#ifdef _WIN32
inline constexpr char kReadOnlyShown[] =
    ": plik jest tylko do odczytu (atrybut Tylko do odczytu, prawa pliku "
    "albo system plik\xA2w), PERSTAM go nie zapisze.\r\n";
#else
inline constexpr char kReadOnlyShown[] =
    ": plik jest tylko do odczytu (prawa pliku albo system plik\xA2w), "
    "PERSTAM go nie zapisze.\r\n";
#endif

inline std::string FakePath(std::initializer_list<std::string> names) {
  std::string path;
  for (const std::string& name : names) {
    path += kPathSeparator;
    path += name;
  }
  return path;
}

inline std::string Under(const std::string& directory,
                         std::initializer_list<std::string> names) {
  std::string path = directory;
  for (const std::string& name : names) {
    path += kPathSeparator;
    path += name;
  }
  return path;
}

// A ledger of the office: where, as it was, and as a re-stamp leaves it.
struct OfficeLedger {
  std::string path;
  std::string label;  // its path under the tree, as the backup holds it
  std::string original;
  std::string repaired;
};

// The period a name like 2008K880.6 states, read by the test itself.
inline void PeriodOfName(const std::string& name, int* year, int* month) {
  *year = std::atoi(name.substr(0, 4).c_str());
  *month = std::atoi(name.substr(9).c_str());
}

// What the fake perstam does with a file.
enum class Play {
  Restamp,        // re-stamps it, "Koniec.", 0
  Locked,         // "I/O error 32.", 1, nothing written
  FailMidway,     // re-stamps the first entry, "I/O error 1117.", 1
  Nothing,        // writes nothing, yet "Koniec.", 0
  ByteOutside,    // re-stamps it and changes the byte after the dates
  TailByte,       // re-stamps it and changes the last byte of the tail
  Longer,         // re-stamps it and adds a byte
  DieQuietly,     // exits 3 with no word
  LockedMidway,   // re-stamps the first entry, "I/O error 32.", 1
  Denied,         // "File access denied.", 1, nothing written
  FailsAtOnce,    // "I/O error 1117.", 1, nothing written
  FailsConverting,  // "Konwertuję ...", then "I/O error 112.", 1, nothing
                    // written
  DaysChanged,    // re-stamps it and moves every day on by one
  EmptiesADate,   // re-stamps it and empties the first date
  FillsADate,     // re-stamps it and fills the first empty date with day 1
                  // of the name's month and year
};

struct Office {
  std::string home = FakePath({"home", "kpr"});
  std::string tree = Under(home, {"biuro"});
  std::string backup = Under(home, {"kopie"});
  std::string program = FakePath({"opt", "kpr", "kprnapraw"});
#ifdef _WIN32
  std::string perstam = FakePath({"opt", "kpr", "perstam.exe"});
#else
  std::string perstam = FakePath({"opt", "kpr", "perstam"});
#endif
  std::vector<OfficeLedger> ledgers;
  // How the fake perstam treats each file, by its path; Restamp if not
  // named.
  std::map<std::string, Play> plays;

  // The run's directory in the backup, from the fake's clock (2008-06-15
  // 12:34:56), the n-th of that second.
  std::string RunDirectory(int n = 1) const {
    std::string name = "20080615-123456";
    if (n > 1) name += "-" + std::to_string(n);
    return Under(backup, {name});
  }
  std::string JournalPath(int n = 1) const {
    return Under(RunDirectory(n), {"journal.jsonl"});
  }
  std::string BackupOf(const OfficeLedger& ledger, int n = 1) const {
    return Under(RunDirectory(n), {"biuro"}) + kPathSeparator + ledger.label;
  }

  void Add(const std::string& client, const std::string& name, int entries,
           size_t tail, unsigned seed) {
    OfficeLedger ledger;
    ledger.path = Under(tree, {client, name});
    ledger.label = client + kPathSeparator + name;
    ledger.original = RandomLedger(entries, tail, seed);
    int year, month;
    PeriodOfName(name, &year, &month);
    ledger.repaired = Restamped(ledger.original, static_cast<uint8_t>(month),
                                static_cast<uint16_t>(year));
    ledgers.push_back(ledger);
  }

  // The office's files and the two programs in the fake.
  void Put(FakePlatform& os) const {
    os.executablePath = program;
    os.currentDirectory = home;
    os.files[program].data = "program";
    os.files[perstam].data = "program";
    for (const OfficeLedger& ledger : ledgers)
      os.files[ledger.path].data = ledger.original;
  }

  // Makes the fake's programs play perstam on `os`'s files.
  void PlayPerstam(FakePlatform& os) const {
    FakePlatform* fake = &os;
    std::map<std::string, Play> byPath = plays;
    os.program = [fake, byPath](const FakeProgramCall& call,
                                std::string& output) -> uint32_t {
      std::string path =
          call.directory + kPathSeparator + call.arguments.at(0);
      auto play = byPath.find(path);
      return PerstamOn(*fake, path, call.arguments.at(0),
                       play == byPath.end() ? Play::Restamp : play->second,
                       output);
    };
  }

  // perstam on the file `path`, named `name`, in `os`.
  static uint32_t PerstamOn(FakePlatform& os, const std::string& path,
                            const std::string& name, Play play,
                            std::string& output) {
    auto file = os.files.find(path);
    if (file == os.files.end()) {
      output = "Exception EInOutError in module perstam at 0001A2B3.\r\n"
               "File not found.\r\n";
      return 1;
    }
    std::string& data = file->second.data;
    int year, month;
    PeriodOfName(name, &year, &month);
    std::string repaired = Restamped(data, static_cast<uint8_t>(month),
                                     static_cast<uint16_t>(year));
    switch (play) {
      case Play::Restamp:
        data = repaired;
        break;
      case Play::Locked:
        output = "Exception EInOutError in module perstam at 0001A2B3.\r\n"
                 "I/O error 32.\r\n";
        return 1;
      case Play::FailMidway:
        data.replace(0, kEntryBytes, repaired, 0, kEntryBytes);
        output = "Exception EInOutError in module perstam at 0001A2B3.\r\n"
                 "I/O error 1117.\r\n";
        return 1;
      case Play::Nothing:
        break;
      case Play::ByteOutside:
        data = repaired;
        data[kDateOffsets[4] + 4] ^= 1;
        break;
      case Play::TailByte:
        data = repaired;
        data.back() ^= 1;
        break;
      case Play::Longer:
        data = repaired + "X";
        break;
      case Play::DieQuietly:
        return 3;
      case Play::Denied:
        output = "Exception EInOutError in module perstam at 0001A2B3.\r\n"
                 "File access denied.\r\n";
        return 1;
      case Play::FailsAtOnce:
        output = "Exception EInOutError in module perstam at 0001A2B3.\r\n"
                 "I/O error 1117.\r\n";
        return 1;
      case Play::FailsConverting:
        output = "Konwertuj\xA9 dane z " + name +
                 ". Ilo\x98\x86 pozycji 3\r\n"
                 "Exception EInOutError in module perstam at 0001A2B3.\r\n"
                 "I/O error 112.\r\n";
        return 1;
      case Play::DaysChanged:
        data = repaired;
        for (size_t entry = 0; entry + kEntryBytes <= data.size();
             entry += kEntryBytes)
          for (size_t field : kDateOffsets)
            if (data.compare(entry + field, 4, kNoDate) != 0)
              data[entry + field] =
                  static_cast<char>(data[entry + field] % 28 + 1);
        break;
      case Play::EmptiesADate:
        data = repaired;
        data.replace(kDateOffsets[0], 4, kNoDate);
        break;
      case Play::FillsADate: {
        data = repaired;
        bool filled = false;
        for (size_t entry = 0; !filled && entry + kEntryBytes <= data.size();
             entry += kEntryBytes)
          for (size_t field : kDateOffsets)
            if (!filled && data.compare(entry + field, 4, kNoDate) == 0) {
              data.replace(entry + field, 4, Date(1, month, year));
              filled = true;
            }
        if (!filled) std::abort();  // the test's ledger has no empty date
        break;
      }
      case Play::LockedMidway:
        data.replace(0, kEntryBytes, repaired, 0, kEntryBytes);
        output = "Exception EInOutError in module perstam at 0001A2B3.\r\n"
                 "I/O error 32.\r\n";
        return 1;
    }
    output = "Konwertuj\xA9 dane z " + name + ".\r\nKoniec.\r\n";
    return 0;
  }
};

// Three clients with a mis-stamped month each: June and May 2008 (July
// dates in both) and December 2009; each file has a tail.
inline Office SmallOffice(int files = 3, int entries = 3) {
  Office office;
  const char* clients[] = {"a", "b", "c"};
  const char* names[] = {"2008K880.6", "2008K880.5", "2009K880.12"};
  for (int i = 0; i < files && i < 3; ++i)
    office.Add(clients[i], names[i], entries, 5 + i, 31 + i);
  return office;
}

// The journal's lines, each parsed; a line that is no JSON is null.
inline std::vector<nlohmann::json> JournalLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(nlohmann::json::parse(text.substr(from, end - from),
                                          nullptr, false));
    if (lines.back().is_discarded()) lines.back() = nullptr;
    from = end + 1;
  }
  return lines;
}

// The steps the journal tells of `path`, in order.
// The files from `from` on of a run that stopped on the file before them:
// several files are in flight at once, so each of them either was under
// way beside it and ended whole, repaired and told after it, or was never
// begun. What the console tells of them, in their order; *wrong names a
// file found in neither state.
inline std::string EndedBeside(FakePlatform& os, const Office& office,
                               size_t from, std::string* wrong) {
  std::string told;
  for (size_t i = from; i < office.ledgers.size(); ++i) {
    const OfficeLedger& ledger = office.ledgers[i];
    const std::string& now = os.files[ledger.path].data;
    if (now == ledger.repaired)
      told += "Naprawiono " + ledger.path + "\r\n";
    else if (now != ledger.original)
      *wrong += ledger.path + " is neither as it was nor repaired; ";
  }
  return told;
}

// The lines of the journal that name `path`, in their order: files in
// flight write theirs between each other's.
inline std::vector<nlohmann::json> LinesOf(
    const std::vector<nlohmann::json>& lines, const std::string& path) {
  std::vector<nlohmann::json> of;
  for (const nlohmann::json& line : lines)
    if (line.is_object() && line.value("path", "") == path)
      of.push_back(line);
  return of;
}

inline std::vector<std::string> StepsOf(
    const std::vector<nlohmann::json>& lines, const std::string& path) {
  std::vector<std::string> steps;
  for (const nlohmann::json& line : lines)
    if (line.is_object() && line.value("path", "") == path)
      steps.push_back(line.value("step", ""));
  return steps;
}
