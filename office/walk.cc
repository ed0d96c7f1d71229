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

struct Listed {
  std::string name;
  bool directory;
  LedgerPeriod period;  // for a ledger file
};

struct Listing {
  const WalkRules* rules;
  std::vector<Listed> entries;
};

bool Excluded(const WalkRules& rules, const char* name) {
  for (const std::string& pattern : rules.exclude)
    if (NameMatches(pattern.c_str(), name, kFoldCase)) return true;
  return false;
}

bool Collect(const char* name, EntryKind kind, void* ctx) {
  auto* listing = static_cast<Listing*>(ctx);
  LedgerPeriod period{};
  // Only what the walk goes into or reads is kept. Something else with a
  // ledger's name (a FIFO, a device) is kept too: its open is refused, and
  // the office hears why.
  bool directory = kind == EntryKind::Directory;
  bool ledger = (kind == EntryKind::File || kind == EntryKind::Other) &&
                IsScannedLedgerName(name, std::strlen(name), &period);
  if ((directory || ledger) && !Excluded(*listing->rules, name))
    listing->entries.push_back({name, directory, period});
  return true;
}

// Ledger files first, by period, then directories, by name; bytes decide
// between names of one period.
bool Before(const Listed& a, const Listed& b) {
  return std::make_tuple(a.directory, a.directory ? 0 : a.period.year,
                         a.directory ? 0 : a.period.month, a.name) <
         std::make_tuple(b.directory, b.directory ? 0 : b.period.year,
                         b.directory ? 0 : b.period.month, b.name);
}

bool EndsInSeparator(const std::string& path) {
  // "biuro/" and, on Windows, "C:" need none: "C:" + "\\" would name the
  // drive's root instead of its current directory.
  char last = path.empty() ? '\0' : path.back();
  return last == kPathSeparator || last == '/' ||
         (kPathSeparator == '\\' && last == ':');
}

class Walk {
 public:
  Walk(const WalkRules& rules, TreeVisitor& visitor)
      : rules_(rules), visitor_(visitor) {}

  void Root(const char* root) {
    path_ = root;
    if (path_.size() > kWalkPathMax) return TooLong(path_, true);
    bool isDirectory = true;
    // A file named directly is a ledger of its own. Wildcards would make
    // the lookup match some other entry.
    if (!std::strpbrk(root, "*?") && Os().FindEntry(root, &isDirectory) &&
        !isDirectory) {
      return RootFile();
    }
    path_.reserve(kWalkPathMax + 1);
    Directory();
  }

 private:
  void TooLong(const std::string& path, bool directory) {
    visitor_.Failed(path.c_str(), path.size(),
                    Trouble{Step::Path, Cause::PathTooLong, 0, directory});
  }

  void RootFile() {
    size_t slash = path_.find_last_of(kPathSeparator == '\\' ? "\\/:" : "/");
    const char* name = path_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    LedgerPeriod period{};
    if (!IsScannedLedgerName(name, std::strlen(name), &period))
      return visitor_.Failed(path_.c_str(), path_.size(),
                             Trouble{Step::Open, Cause::Name, 0, false});
    visitor_.Ledger(path_.c_str(), path_.size(), period);
  }

  void Directory() {
    Listing listing{&rules_, {}};
    if (OsCode code = Os().ListDirectory(path_.c_str(), Collect, &listing))
      return visitor_.Failed(path_.c_str(), path_.size(),
                             Trouble{Step::List, Cause::System, code, true});
    std::sort(listing.entries.begin(), listing.entries.end(), Before);
    size_t base = path_.size();
    bool separator = EndsInSeparator(path_);
    for (const Listed& entry : listing.entries) {
      if (!separator) path_ += kPathSeparator;
      path_ += entry.name;
      if (path_.size() > kWalkPathMax) {
        TooLong(path_, entry.directory);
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
