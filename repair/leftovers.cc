#include "repair/leftovers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "ledger/name_rules.h"
#include "office/walk.h"
#include "platform/own_run_directory.h"
#include "platform/platform.h"
#include "repair/failure_words.h"
#include "repair/path_rules.h"
#include "repair/texts.h"
#include "words/json_report.h"
#include "words/say.h"

namespace {

// Why a directory under our name is left where it is.
enum class Kept {
  None,          // removed
  Name,          // the prefix, but not the form our names have
  Link,          // a link, or swapped for one while looked at
  NotDirectory,  // a file, a device, ...
  Owner,         // another user's
  OpenToOthers,  // its group or others may look in
  Contents,      // holds more than our run puts there
  OnlyName,      // the ledger's second name is its only one now
  Changed,       // not the directory looked at
  System,        // the system said why (the code)
};

struct Outcome {
  Kept kept = Kept::None;
  OsCode code = kOsOk;
};

const char* KeptKey(Kept kept) {
  switch (kept) {
    case Kept::None: return "removed";
    case Kept::Name: return "name";
    case Kept::Link: return "link";
    case Kept::NotDirectory: return "not_a_directory";
    case Kept::Owner: return "owner";
    case Kept::OpenToOthers: return "open_to_others";
    case Kept::Contents: return "contents";
    case Kept::OnlyName: return "only_name";
    case Kept::Changed: return "changed";
    case Kept::System: return "system";
  }
  return "system";
}

const char* KeptWords(Kept kept) {
  switch (kept) {
    case Kept::Name: return kLeftoverName;
    case Kept::Link: return kLeftoverLink;
    case Kept::NotDirectory: return kLeftoverNotDirectory;
    case Kept::Owner: return kLeftoverOwner;
    case Kept::OpenToOthers: return kLeftoverOpen;
    case Kept::Contents: return kLeftoverContents;
    case Kept::OnlyName: return kLeftoverOnlyName;
    case Kept::Changed: return kLeftoverChanged;
    case Kept::None:
    case Kept::System: break;
  }
  return "";
}

Outcome Because(Kept kept) { return {kept, kOsOk}; }
Outcome Failing(OsCode code) {
  // A name that became a link between two looks is a link.
  if (code == kOsLinkRefused) return Because(Kept::Link);
  return {Kept::System, code};
}

// A removal refused: the name is no longer what was looked at.
Outcome Removing(OsCode code) {
  if (code == kOsLinkRefused) return Because(Kept::Changed);
  return {Kept::System, code};
}

bool CollectName(const char* name, EntryKind, void* ctx) {
  auto* names = static_cast<std::vector<std::string>*>(ctx);
  names->push_back(name);
  // Two are enough to know it holds more than a run of ours puts there.
  return names->size() < 2;
}

// The one name a run puts in its directory: a second name of the ledger
// perstam works on, which keeps its own name beside it.
Outcome ClearSecondName(DirRef own, const std::string& name) {
  LedgerPeriod period;
  if (!IsScannedLedgerName(name.c_str(), name.size(), &period))
    return Because(Kept::Contents);
  NameLook look;
  if (OsCode code = Os().LookInDirectory(own, name.c_str(), &look))
    return Failing(code);
  if (look.isLink || !look.isFile) return Because(Kept::Contents);
  // Were this its only name, removing it would take the ledger's data.
  if (look.facts.links < 2) return Because(Kept::OnlyName);
  if (OsCode code =
          Os().RemoveInDirectory(own, name.c_str(), false, look.facts))
    return Removing(code);
  return {};
}

// Removes `name` of the open folder `parent` when it is plainly what a
// run of ours left.
Outcome ClearOne(DirRef parent, const char* name) {
  if (!IsOwnRunName(name)) return Because(Kept::Name);
  NameLook look;
  if (OsCode code = Os().LookInDirectory(parent, name, &look))
    return Failing(code);
  if (look.isLink) return Because(Kept::Link);
  if (!look.isDirectory) return Because(Kept::NotDirectory);
  if (!look.ownedByUser) return Because(Kept::Owner);
  if (!IsOwnRunDirectory(look)) return Because(Kept::OpenToOthers);
  DirRef own;
  if (OsCode code = Os().OpenSubdirectory(parent, name, &own))
    return Failing(code);
  Outcome outcome;
  NameLook opened;
  std::vector<std::string> names;
  if (OsCode code = Os().LookAtOpenDirectory(own, &opened)) {
    outcome = Failing(code);
  } else if (!SameFile(opened.facts, look.facts) ||
             !IsOwnRunDirectory(opened)) {
    outcome = Because(Kept::Changed);
  } else if (OsCode listed = Os().ReadDirectory(own, CollectName, &names)) {
    outcome = Failing(listed);
  } else if (names.size() > 1) {
    outcome = Because(Kept::Contents);
  } else if (names.size() == 1) {
    outcome = ClearSecondName(own, names[0]);
  }
  if (outcome.kept == Kept::None) {
    if (OsCode code = Os().RemoveInDirectory(parent, name, true, look.facts))
      outcome = Removing(code);
  }
  // Only read through: nothing to lose.
  (void)Os().CloseDirectory(own);
  return outcome;
}

// How each directory met is told, in words or in the JSON document: one
// of these is chosen for the whole sweep.
class LeftoverTeller {
 public:
  virtual ~LeftoverTeller() = default;
  virtual void One(const std::string& path, const Outcome& outcome) = 0;
  // Every tree swept.
  virtual void End() = 0;
};

class ConsoleLeftoverTeller final : public LeftoverTeller {
 public:
  void One(const std::string& path, const Outcome& outcome) override {
    if (outcome.kept == Kept::None) {
      Say(kLeftoverRemoved);
      SayPath(path);
      EndLine();
      return;
    }
    Say(kLeftoverKept);
    SayPath(path);
    Say(kErrColon);
    if (outcome.kept == Kept::System) {
      SayCodeReason(outcome.code);
      return;
    }
    Say(KeptWords(outcome.kept));
    EndLine();
  }
  void End() override {}
};

// The directories met, in one field of the document, there only when
// something was met.
class JsonLeftoverTeller final : public LeftoverTeller {
 public:
  explicit JsonLeftoverTeller(JsonReport& json) : json_(json) {}
  void One(const std::string& path, const Outcome& outcome) override {
    nlohmann::json item;
    PutName(item, "path", path.data(), path.size());
    item["action"] = outcome.kept == Kept::None ? "removed" : "kept";
    if (outcome.kept == Kept::System) {
      item["reason"] = CodeJson(outcome.code);
      item["code"] = outcome.code;
    } else if (outcome.kept != Kept::None) {
      item["reason"] = KeptKey(outcome.kept);
    }
    told_.push_back(item);
  }
  void End() override {
    if (!told_.empty()) json_.Field("leftovers", told_);
  }

 private:
  JsonReport& json_;
  nlohmann::json told_ = nlohmann::json::array();
};

std::unique_ptr<LeftoverTeller> LeftoverTellerFor(const Report& report) {
  if (report.json) return std::make_unique<JsonLeftoverTeller>(*report.json);
  return std::make_unique<ConsoleLeftoverTeller>();
}

class Sweep {
 public:
  Sweep(const std::vector<std::string>& exclude, const Report& report)
      : teller_(LeftoverTellerFor(report)) {
    rules_.exclude = exclude;
  }

  // The folder `path`, open as `dir`; and, unless `deep` is false, the
  // folders below it.
  void Folder(DirRef dir, const std::string& path, bool deep) {
    struct Listing {
      const WalkRules* rules;
      std::vector<WalkEntry> below;
      std::vector<std::string> ours;
    } listing{&rules_, {}, {}};
    auto visit = [](const char* name, EntryKind kind, void* ctx) {
      auto* l = static_cast<Listing*>(ctx);
      if (std::strncmp(name, kPrivateRunPrefix,
                       sizeof kPrivateRunPrefix - 1) == 0)
        l->ours.push_back(name);
      else
        KeepWalkEntry(*l->rules, name, kind, &l->below);
      return true;
    };
    if (Os().ReadDirectory(dir, visit, &listing)) return;
    std::sort(listing.ours.begin(), listing.ours.end());
    for (const std::string& name : listing.ours)
      teller_->One(JoinPath(path, name), ClearOne(dir, name.c_str()));
    if (!deep) return;
    SortWalkEntries(&listing.below);
    for (const WalkEntry& entry : listing.below) {
      if (!entry.directory) continue;
      std::string child = JoinPath(path, entry.name);
      if (child.size() > kWalkPathMax) continue;
      DirRef sub;
      if (Os().OpenSubdirectory(dir, entry.name.c_str(), &sub)) continue;
      Folder(sub, child, true);
      (void)Os().CloseDirectory(sub);
    }
  }

  void Tree(const LockedTree& tree) {
    std::string root = tree.isFile ? DirectoryOf(tree.full) : tree.full;
    // LockTrees passes over a directory the system will not lock (NFS):
    // a directory of perstam's there may be another run's, in use.
    if (!TreeRootLocked(root)) return;
    DirRef dir;
    if (Os().OpenDirectory(root.c_str(), &dir)) return;
    Folder(dir, root, !tree.isFile);
    (void)Os().CloseDirectory(dir);
  }

  void End() { teller_->End(); }

 private:
  WalkRules rules_;
  std::unique_ptr<LeftoverTeller> teller_;
};

}  // namespace

void ClearLeftovers(const std::vector<LockedTree>& trees,
                    const std::vector<std::string>& exclude, Report& report) {
  Sweep sweep(exclude, report);
  for (const LockedTree& tree : trees) sweep.Tree(tree);
  sweep.End();
}
