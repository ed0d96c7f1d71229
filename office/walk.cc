#include "office/walk.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "office/name_pattern.h"
#include "platform/platform.h"

namespace {

// Names are matched as the system compares them.
#ifdef _WIN32
constexpr bool kFoldCase = true;
#else
constexpr bool kFoldCase = false;
#endif

struct Listing {
  const WalkRules* rules;
  std::vector<WalkEntry> entries;
};

bool Excluded(const WalkRules& rules, const char* name) {
  for (const std::string& pattern : rules.exclude)
    if (NameMatches(pattern.c_str(), name, kFoldCase)) return true;
  return false;
}

bool Collect(const char* name, EntryKind kind, void* ctx) {
  auto* listing = static_cast<Listing*>(ctx);
  KeepWalkEntry(*listing->rules, name, kind, &listing->entries);
  return true;
}

// Ledger files first, by period, then directories, by name; bytes decide
// between names of one period.
bool Before(const WalkEntry& a, const WalkEntry& b) {
  return std::make_tuple(a.directory, a.directory ? 0 : a.period.year,
                         a.directory ? 0 : a.period.month, a.name) <
         std::make_tuple(b.directory, b.directory ? 0 : b.period.year,
                         b.directory ? 0 : b.period.month, b.name);
}

class Walk {
 public:
  Walk(const WalkRules& rules, TreeVisitor& visitor)
      : rules_(rules), visitor_(visitor) {}

  void Root(const char* root) {
    path_ = root;
    LedgerPeriod period{};
    switch (LookAtRoot(root, &period)) {
      case RootKind::TooLong: return Failed(TooLongTrouble(true));
      case RootKind::NotALedger: return Failed(NotALedgerTrouble());
      case RootKind::Ledger:
        return visitor_.Ledger(path_.c_str(), path_.size(), period);
      case RootKind::Directory: break;
    }
    path_.reserve(kWalkPathMax + 1);
    Directory();
  }

 private:
  void Failed(const Trouble& trouble) {
    visitor_.Failed(path_.c_str(), path_.size(), trouble);
  }

  void Directory() {
    Listing listing{&rules_, {}};
    if (OsCode code = Os().ListDirectory(path_.c_str(), Collect, &listing))
      return Failed(ListTrouble(code));
    SortWalkEntries(&listing.entries);
    size_t base = path_.size();
    bool separator = EndsInSeparator(path_);
    for (const WalkEntry& entry : listing.entries) {
      if (!separator) path_ += kPathSeparator;
      path_ += entry.name;
      if (path_.size() > kWalkPathMax) {
        Failed(TooLongTrouble(entry.directory));
      } else if (entry.directory) {
        Directory();
      } else {
        visitor_.Ledger(path_.c_str(), path_.size(), entry.period);
      }
      path_.resize(base);
    }
  }

  const WalkRules& rules_;
  TreeVisitor& visitor_;
  std::string path_;
};

}  // namespace

void WalkTree(const char* root, const WalkRules& rules, TreeVisitor& visitor) {
  Walk walk(rules, visitor);
  walk.Root(root);
}

RootKind LookAtRoot(const char* root, LedgerPeriod* period) {
  size_t length = std::strlen(root);
  if (length > kWalkPathMax) return RootKind::TooLong;
  bool isDirectory = true;
  // A file named directly is a ledger of its own. Wildcards would make
  // the lookup match some other entry.
  if (std::strpbrk(root, "*?")) return RootKind::Directory;
  bool found = Os().FindEntry(root, &isDirectory);
  if (found && isDirectory) return RootKind::Directory;
  const char* name = root;
  for (const char* p = root; *p; ++p)
    if (*p == kPathSeparator || *p == '/' ||
        (kPathSeparator == '\\' && *p == ':'))
      name = p + 1;
  bool ledger = IsScannedLedgerName(name, std::strlen(name), period);
  // A name that is not there is taken for what its form says: a ledger's
  // name for the file, whose open then tells what is missing; any other
  // for a directory.
  if (!found) return ledger ? RootKind::Ledger : RootKind::Directory;
  return ledger ? RootKind::Ledger : RootKind::NotALedger;
}

void KeepWalkEntry(const WalkRules& rules, const char* name, EntryKind kind,
                   std::vector<WalkEntry>* entries) {
  LedgerPeriod period{};
  // Only what the walk goes into or reads is kept. Something else with a
  // ledger's name (a FIFO, a device) is kept too: its open is refused, and
  // the office hears why.
  // A directory a repair made to run perstam in, which a power cut left
  // behind, holds a second name of a file already walked: never a
  // client's.
  bool directory = kind == EntryKind::Directory &&
                   std::strncmp(name, kPrivateRunPrefix,
                                sizeof kPrivateRunPrefix - 1) != 0;
  bool ledger = (kind == EntryKind::File || kind == EntryKind::Other) &&
                IsScannedLedgerName(name, std::strlen(name), &period);
  if ((directory || ledger) && !Excluded(rules, name))
    entries->push_back({name, directory, period});
}

void SortWalkEntries(std::vector<WalkEntry>* entries) {
  std::sort(entries->begin(), entries->end(), Before);
}

bool EndsInSeparator(const std::string& path) {
  // "biuro/" and, on Windows, "C:" need none: "C:" + "\\" would name the
  // drive's root instead of its current directory.
  char last = path.empty() ? '\0' : path.back();
  return last == kPathSeparator || last == '/' ||
         (kPathSeparator == '\\' && last == ':');
}

Trouble ListTrouble(OsCode code) {
  return Trouble{Step::List, Cause::System, code, true};
}

Trouble TooLongTrouble(bool directory) {
  return Trouble{Step::Path, Cause::PathTooLong, 0, directory};
}

Trouble NotALedgerTrouble() {
  return Trouble{Step::Open, Cause::Name, 0, false};
}
