#include "repair/leftovers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "ledger/name_rules.h"
#include "office/survey.h"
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

// The sweep lists several folders at once, and tells and removes what it
// found in the walk's order, depth first: a folder's own leftovers, then
// its subfolders, each in turn. The folders known and not yet told are
// held in that order (a listing puts a folder's subfolders just after it);
// the folder at the head is the one told next. Only the first of them are
// listed ahead (a window of a few times the listings at once), and only
// while the folders held open stay few, so that handles and memory follow
// what is in hand, not the size of the office. The removals are the
// calling thread's alone, one after another as the folders are told: a
// look at a second name's count and the removal that trusts it must not
// interleave with another's.

// How far past the head the listings may run, in folders, for each
// listing at once; as many folders may be held open, beyond those on the
// way down to the head (a folder is held while subfolders of it wait to
// be opened through it, or its own leftovers to be looked at).
constexpr size_t kSweepWindowPerListing = 4;

// An open folder, shared by what is still to be done through it; the last
// to let go of it closes it.
class OpenFolder {
 public:
  OpenFolder(DirRef ref, std::atomic<size_t>& held) : ref(ref), held_(held) {
    ++held_;
  }
  ~OpenFolder() {
    // Only read through: nothing to lose.
    (void)Os().CloseDirectory(ref);
    --held_;
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  const DirRef ref;

 private:
  std::atomic<size_t>& held_;
};

struct Folder {
  enum class State : unsigned char { Waiting, Working, Done };
  std::string path;
  // Below a root: opened through `parent`, by the name at `nameAt` of
  // the path. A root: `dir`, open already.
  std::shared_ptr<OpenFolder> parent;
  size_t nameAt = 0;
  bool deep = true;  // its subfolders too
  // Once listed, while its own leftovers wait to be looked at: the
  // folder, open, and their names, sorted.
  std::shared_ptr<OpenFolder> dir;
  std::vector<std::string> ours;
  // These three only under the sweep's lock.
  State state = State::Waiting;
  // Met no handle left to open it with: tried again, once, at the head
  // with nothing else under way.
  bool wantsRoom = false;
  bool retried = false;
};

using Folders = std::list<Folder>;

class Sweep {
 public:
  Sweep(const std::vector<std::string>& exclude, const Report& report,
        size_t inFlight)
      : teller_(LeftoverTellerFor(report)),
        window_((inFlight < 1 ? 1 : inFlight) * kSweepWindowPerListing) {
    rules_.exclude = exclude;
    SetStopBeforeEnd(StopListings, this);
    // The calling thread lists too, the head when nobody has it: one
    // thread fewer beside it. Fewer where the system gives fewer.
    try {
      for (size_t i = 1; i < inFlight; ++i)
        listers_.emplace_back([this] { Lister(); });
    } catch (const std::system_error&) {
    }
  }

  ~Sweep() {
    Stop();
    SetStopBeforeEnd(nullptr, nullptr);
  }

  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;

  void Tree(const LockedTree& tree) {
    std::string root = tree.isFile ? DirectoryOf(tree.full) : tree.full;
    // LockTrees passes over a directory the system will not lock (NFS):
    // a directory of perstam's there may be another run's, in use.
    if (!TreeRootLocked(root)) return;
    DirRef ref;
    if (Os().OpenDirectory(root.c_str(), &ref)) return;
    Folder folder;
    folder.path = root;
    folder.dir = std::make_shared<OpenFolder>(ref, held_);
    folder.deep = !tree.isFile;
    std::unique_lock<std::mutex> lock(mutex_);
    folders_.push_back(std::move(folder));
    started_.notify_all();
    TellAll(lock);
  }

  void End() { teller_->End(); }

 private:
  // Tells the folders held, in their order, till none is left.
  void TellAll(std::unique_lock<std::mutex>& lock) {
    while (!folders_.empty()) {
      Folder& head = folders_.front();
      if (head.state == Folder::State::Waiting &&
          (!head.wantsRoom || working_ == 0)) {
        // Nobody has taken it (every lister busy, or none to be had), or
        // it found no handle left and nothing else now holds one for a
        // listing: listed here.
        if (head.wantsRoom) head.retried = true;
        head.wantsRoom = false;
        List(folders_.begin(), lock);
        continue;
      }
      if (head.state != Folder::State::Done) {
        done_.wait(lock);
        continue;
      }
      std::string path = std::move(head.path);
      std::shared_ptr<OpenFolder> dir = std::move(head.dir);
      std::vector<std::string> ours = std::move(head.ours);
      folders_.pop_front();
      // The window has moved on.
      started_.notify_all();
      lock.unlock();
      for (const std::string& name : ours) {
        Outcome outcome = ClearOne(dir->ref, name.c_str());
        if (outcome.kept == Kept::System &&
            outcome.code == kOsTooManyOpenFiles) {
          // The listings ahead took the handles it needs: from now on one
          // folder at a time, and this one tried again once nothing else
          // is under way.
          lock.lock();
          alone_ = true;
          done_.wait(lock, [&] { return working_ == 0; });
          lock.unlock();
          outcome = ClearOne(dir->ref, name.c_str());
        }
        teller_->One(JoinPath(path, name), outcome);
      }
      dir.reset();
      lock.lock();
      // A folder let go: room for another.
      started_.notify_all();
    }
  }

  // The first folder waiting within the window, or the end.
  Folders::iterator NextWaiting() {
    if (alone_) return folders_.end();
    size_t seen = 0;
    for (auto it = folders_.begin(); it != folders_.end() && seen < window_;
         ++it, ++seen) {
      // Nothing past a folder that found no handle left starts: it would
      // take the room that folder waits for.
      if (it->wantsRoom) break;
      if (it->state != Folder::State::Waiting) continue;
      // The head is always let start, whatever is held: it is what the
      // sweep waits for.
      if (seen > 0 && held_ >= window_) break;
      return it;
    }
    return folders_.end();
  }

  void Lister() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      auto it = NextWaiting();
      if (it == folders_.end()) {
        started_.wait(lock);
        continue;
      }
      List(it, lock);
    }
  }

  // Opens and lists the folder at `it`, out of the lock; puts its
  // subfolders just after it.
  void List(Folders::iterator it, std::unique_lock<std::mutex>& lock) {
    Folder& folder = *it;
    folder.state = Folder::State::Working;
    ++working_;
    bool mayWait = !folder.retried;
    // The folder is this thread's alone until it is marked done.
    std::shared_ptr<OpenFolder> parent = std::move(folder.parent);
    std::shared_ptr<OpenFolder> dir = std::move(folder.dir);
    lock.unlock();
    OsCode code = kOsOk;
    if (!dir) {
      DirRef ref;
      code = Os().OpenSubdirectory(parent->ref,
                                   folder.path.c_str() + folder.nameAt, &ref);
      if (!code) dir = std::make_shared<OpenFolder>(ref, held_);
    }
    if (code == kOsTooManyOpenFiles && mayWait) {
      // Handles held for the folders that follow are let go as the head
      // moves on: from now on the folders are listed one at a time, and
      // this one is tried again once it is the head with nothing else
      // under way. What it lacks then is not the sweep's to give.
      lock.lock();
      --working_;
      alone_ = true;
      folder.parent = std::move(parent);
      folder.wantsRoom = true;
      folder.state = Folder::State::Waiting;
      done_.notify_all();
      return;
    }
    Folders below;
    if (dir) Read(folder, dir, &below);
    if (!folder.ours.empty()) folder.dir = dir;
    // Let go out of the lock: the last to do so closes the folder.
    dir.reset();
    parent.reset();
    lock.lock();
    folders_.splice(std::next(it), below);
    folder.state = Folder::State::Done;
    --working_;
    done_.notify_all();
    started_.notify_all();
  }

  // Lists the open folder `dir`: its own leftovers' names, sorted, into
  // `folder`, and, when it goes deep, its subfolders, in the walk's
  // order, into `below`. One that cannot be listed has neither.
  void Read(Folder& folder, const std::shared_ptr<OpenFolder>& dir,
            Folders* below) {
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
    if (Os().ReadDirectory(dir->ref, visit, &listing)) return;
    std::sort(listing.ours.begin(), listing.ours.end());
    folder.ours = std::move(listing.ours);
    if (!folder.deep) return;
    SortWalkEntries(&listing.below);
    for (const WalkEntry& entry : listing.below) {
      if (!entry.directory) continue;
      Folder sub;
      sub.path = JoinPath(folder.path, entry.name);
      if (sub.path.size() > kWalkPathMax) continue;
      sub.nameAt = sub.path.size() - entry.name.size();
      sub.parent = dir;
      below->push_back(std::move(sub));
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    started_.notify_all();
    for (std::thread& lister : listers_)
      if (lister.joinable()) lister.join();
    listers_.clear();
  }

  static void StopListings(void* sweep) { static_cast<Sweep*>(sweep)->Stop(); }

  WalkRules rules_;
  std::unique_ptr<LeftoverTeller> teller_;
  const size_t window_;  // in folders; as many may be held open
  std::atomic<size_t> held_{0};  // folders open now

  std::mutex mutex_;
  std::condition_variable done_;     // a folder is listed
  std::condition_variable started_;  // there may be a folder to list
  bool stop_ = false;
  size_t working_ = 0;  // folders being listed
  // The system gave no handle: from then on, only the head is listed.
  bool alone_ = false;
  Folders folders_;     // known and not yet told, in the walk's order
  std::vector<std::thread> listers_;
};

}  // namespace

void ClearLeftovers(const std::vector<LockedTree>& trees,
                    const std::vector<std::string>& exclude, Report& report,
                    size_t inFlight) {
  Sweep sweep(exclude, report, inFlight);
  for (const LockedTree& tree : trees) sweep.Tree(tree);
  sweep.End();
}
