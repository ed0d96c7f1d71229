#include "office/walk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct Listed {
  std::string name;
  bool directory;
  LedgerPeriod period;  // for a ledger file
};

bool Collect(const char* name, EntryKind kind, void* ctx) {
  auto* listed = static_cast<std::vector<Listed>*>(ctx);
  LedgerPeriod period{};
  // Only what the walk goes into or reads is kept.
  if (kind == EntryKind::Directory) {
    listed->push_back({name, true, period});
  } else if (kind != EntryKind::LinkedDirectory &&
             IsScannedLedgerName(name, std::strlen(name), &period)) {
    listed->push_back({name, false, period});
  }
  return true;
}

class Walk {
 public:
  explicit Walk(TreeVisitor& visitor) : visitor_(visitor) {}

  void Root(const char* root) {
    size_t n = std::strlen(root);
    length_ = std::min(n, kWalkPathMax);
    std::memcpy(path_, root, length_);
    path_[length_] = '\0';
    if (n > kWalkPathMax) return TooLong();
    Directory();
  }

 private:
  void TooLong() {
    visitor_.Failed(path_, length_,
                    Trouble{Step::Path, Cause::PathTooLong, 0});
  }

  bool Append(const std::string& name) {
    size_t at = length_;
    // "biuro/" and, on Windows, "C:" need none: "C:" + "\\" would name the
    // drive's root instead of its current directory.
    char last = at > 0 ? path_[at - 1] : '\0';
    bool separator = last == kPathSeparator || last == '/' ||
                     (kPathSeparator == '\\' && last == ':');
    size_t length = at + !separator + name.size();
    if (length > kWalkPathMax) return false;
    if (!separator) path_[at++] = kPathSeparator;
    std::memcpy(path_ + at, name.data(), name.size());
    length_ = length;
    path_[length] = '\0';
    return true;
  }

  void Directory() {
    std::vector<Listed> listed;
    if (OsCode code = Os().ListDirectory(path_, Collect, &listed))
      return visitor_.Failed(path_, length_,
                             Trouble{Step::List, Cause::System, code});
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    size_t base = length_;
    for (const Listed& entry : listed) {
      if (!Append(entry.name)) {
        // Shown as the directory and as much of the name as fits.
        std::string shown = std::string(path_, base) + kPathSeparator;
        size_t keep = std::min(entry.name.size(), kWalkPathMax - shown.size());
        shown += entry.name.substr(0, keep);
        std::memcpy(path_, shown.data(), shown.size());
        length_ = shown.size();
        path_[length_] = '\0';
        TooLong();
      } else if (entry.directory) {
        Directory();
      } else {
        visitor_.Ledger(path_, length_, entry.period);
      }
      length_ = base;
      path_[base] = '\0';
    }
  }

  TreeVisitor& visitor_;
  char path_[kWalkPathMax + 1];
  size_t length_ = 0;
};

}  // namespace

void WalkTree(const char* root, TreeVisitor& visitor) {
  Walk walk(visitor);
  walk.Root(root);
}
