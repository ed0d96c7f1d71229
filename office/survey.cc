#include "office/survey.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ledger/entry.h"
#include "office/ledger_reader.h"
#include "office/seen_files.h"
#include "platform/platform.h"

// The walk's order is a tree read depth first: a directory, then its
// ledger files, then its subdirectories, each in turn. The survey holds the
// part of that tree near the place the visitor has reached (the cursor):
// the readers take the first nodes after the cursor that are not yet
// started, whether files to read or directories to list, so that what the
// visitor needs next is always what is under way; a listing adds its
// entries as the directory's children. The cursor moves on over each node
// once it is done, handing it to the visitor, and lets it go.
//
// Only the first nodes from the cursor are started (a window of a few
// times the readers), so that the listings held follow the number in hand.
// A directory that cannot be listed, a file that cannot be read, are done
// nodes like the rest: each costs only itself.

namespace {

// How far past the cursor the readers may start nodes, in readers.
constexpr size_t kWindowPerReader = 4;

// An open directory shared by the files of it still to be read; the last
// to let go of it closes it.
struct OpenDir {
  explicit OpenDir(DirRef ref) : ref(ref) {}
  ~OpenDir() {
    // Only read through: nothing is lost should closing it fail.
    (void)Os().CloseDirectory(ref);
  }
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  DirRef ref;
  // The directories a repair made in it to run perstam in (see
  // FilePlace), as listed; set before any of its files is read.
  std::vector<std::string> ownRuns;
};

struct Node;
using Nodes = std::vector<std::unique_ptr<Node>>;

struct Node {
  enum class Kind {
    Root,       // a root named: a directory or a ledger file
    Directory,  // to list
    File,       // a ledger file to read
    Trouble,    // nothing to do: only the trouble to tell
  };
  enum class State { Waiting, Working, Done };

  Kind kind;
  State state = State::Waiting;
  std::string path;
  // A ledger file: its period. A file or a directory below a root: the
  // directory open to open it through, its name at `nameAt` of the path;
  // none: opened by the path.
  LedgerPeriod period{};
  std::shared_ptr<OpenDir> dir;
  size_t nameAt = 0;

  // Once done. A file: whether its facts are known (opened), then what
  // reading it came to; a directory: its entries, or the trouble listing
  // it; a trouble: the trouble.
  bool known = false;
  bool read = false;
  FileFacts facts;
  Tally tally;
  Trouble trouble{};
  Nodes children;
  std::unique_ptr<FileNote> note;  // a file's, from the visitor's Check

  // What the reader found, put in `kind` and `children` once it is done:
  // those two, and `state`, are only ever changed under the lock, for the
  // window is looked over meanwhile.
  Kind found;
  Nodes listed;
  // Met no handle left to open it with, while the survey held others:
  // tried again once it is at the cursor and nothing else is under way.
  bool wantsRoom = false;
  // Being tried again for it: nothing past it starts meanwhile, for that
  // would take the room it was given.
  bool retried = false;
};

// Whether `node`, just worked on, found no handle left to open it.
bool FoundNoRoom(const Node& node) {
  bool failed = node.found == Node::Kind::Trouble ||
                (node.found == Node::Kind::File && !node.known);
  return failed && node.trouble.cause == Cause::System &&
         node.trouble.code == kOsTooManyOpenFiles;
}

std::unique_ptr<Node> NewNode(Node::Kind kind, std::string path) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  node->found = kind;
  node->path = std::move(path);
  return node;
}

void MakeTrouble(Node& node, const Trouble& trouble) {
  node.found = Node::Kind::Trouble;
  node.trouble = trouble;
}

// Reads the ledger file of `node` (its kind, path, period and directory)
// into its outcome, with what the visitor checks of it.
void ReadFile(Node& node, const std::shared_ptr<OpenDir>& dir,
              unsigned char* buffer, const SurveyVisitor& visitor) {
  LedgerReader reader;
  // Opened through its directory, whatever the listing called it: never
  // through a link, and never but a regular file (a FIFO, a device, a link
  // left broken, or one swapped in since the listing, is refused for what
  // it is without being opened). A root named alone, by its path.
  node.known = dir ? reader.OpenIn(dir->ref, node.path.c_str() + node.nameAt,
                                   &node.trouble)
                   : reader.Open(node.path.c_str(), &node.trouble);
  if (!node.known) return;
  node.facts = reader.facts();
  node.read =
      ReadOpenLedger(reader, node.period, buffer, &node.tally, &node.trouble);
  if (!node.read) return;
  const FilePlace place{dir ? dir->ref : DirRef{},
                        node.path.c_str() + node.nameAt,
                        dir ? &dir->ownRuns : nullptr};
  node.note =
      visitor.Check(node.path.c_str(), place, node.period, node.tally,
                    node.facts);
}

struct Listing {
  const WalkRules* rules;
  std::vector<WalkEntry> entries;
  std::vector<std::string> ownRuns;
};

bool Collect(const char* name, EntryKind kind, void* ctx) {
  auto* listing = static_cast<Listing*>(ctx);
  KeepWalkEntry(*listing->rules, name, kind, &listing->entries);
  if (kind == EntryKind::Directory &&
      std::strncmp(name, kPrivateRunPrefix, sizeof kPrivateRunPrefix - 1) ==
          0)
    listing->ownRuns.emplace_back(name);
  return true;
}

// Lists the directory of `node` into its children, or its trouble. One
// below a root is opened through its parent, never through a link: a
// directory swapped for a link since the parent was listed must not lead
// the walk out of the tree.
void ListDirectory(Node& node, const std::shared_ptr<OpenDir>& parent,
                   const WalkRules& rules) {
  Platform& os = Os();
  DirRef ref;
  if (OsCode code =
          parent ? os.OpenSubdirectory(parent->ref,
                                       node.path.c_str() + node.nameAt, &ref)
                 : os.OpenDirectory(node.path.c_str(), &ref))
    return MakeTrouble(node, ListTrouble(code));
  auto dir = std::make_shared<OpenDir>(ref);
  Listing listing{&rules, {}, {}};
  if (OsCode code = os.ReadDirectory(ref, Collect, &listing))
    return MakeTrouble(node, ListTrouble(code));
  dir->ownRuns = std::move(listing.ownRuns);
  std::vector<WalkEntry>& entries = listing.entries;
  SortWalkEntries(&entries);
  bool separator = EndsInSeparator(node.path);
  node.listed.reserve(entries.size());
  for (const WalkEntry& entry : entries) {
    std::string path = node.path;
    if (!separator) path += kPathSeparator;
    size_t nameAt = path.size();
    path += entry.name;
    auto child = NewNode(
        entry.directory ? Node::Kind::Directory : Node::Kind::File,
        std::move(path));
    if (child->path.size() > kWalkPathMax) {
      MakeTrouble(*child, TooLongTrouble(entry.directory));
      child->kind = child->found;
      child->state = Node::State::Done;
    } else if (entry.directory) {
      child->nameAt = nameAt;
      child->dir = dir;
    } else {
      child->period = entry.period;
      child->nameAt = nameAt;
      child->dir = dir;
    }
    node.listed.push_back(std::move(child));
  }
}

// Looks at a root and does what it takes: lists it, or reads it.
void TakeRoot(Node& node, const WalkRules& rules, unsigned char* buffer,
              const SurveyVisitor& visitor) {
  switch (LookAtRoot(node.path.c_str(), &node.period)) {
    case RootKind::TooLong: return MakeTrouble(node, TooLongTrouble(true));
    case RootKind::NotALedger: return MakeTrouble(node, NotALedgerTrouble());
    case RootKind::Ledger:
      node.found = Node::Kind::File;
      return ReadFile(node, nullptr, buffer, visitor);
    case RootKind::Directory:
      node.found = Node::Kind::Directory;
      return ListDirectory(node, nullptr, rules);
  }
}

class Survey {
 public:
  Survey(const std::vector<std::string>& roots, const WalkRules& rules,
         SurveyVisitor& visitor, size_t readers)
      : rules_(rules),
        visitor_(visitor),
        window_(readers * kWindowPerReader) {
    for (const std::string& root : roots)
      roots_.push_back(NewNode(Node::Kind::Root, root));
    cursor_.push_back({&roots_, 0});
    SetStopBeforeEnd(StopReaders, this);
    // Fewer readers where the system gives fewer threads; with none the
    // calling thread reads for itself.
    try {
      for (size_t i = 0; i < readers; ++i)
        readers_.emplace_back([this] { Reader(); });
    } catch (const std::system_error&) {
    }
  }

  ~Survey() {
    Stop();
    SetStopBeforeEnd(nullptr, nullptr);
  }

  Survey(const Survey&) = delete;
  Survey& operator=(const Survey&) = delete;

  // Hands every node to the visitor in the walk's order: those done at
  // the cursor taken out together, then handed on out of the lock.
  void Run() {
    std::vector<std::unique_ptr<Node>> ready;
    // Whether the cursor has moved on since the readers were last told.
    bool moved = false;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Node* head = Head();
      if (head && head->state != Node::State::Done && ready.empty()) {
        // A node that found no handle left, now at the cursor, with
        // nothing else under way: only the directories held for what
        // follows hold handles now. It is tried again.
        if (head->wantsRoom && working_ == 0) {
          head->wantsRoom = false;
          head->retried = true;
          moved = true;
        }
        if (readers_.empty()) {
          Work(NextWaiting(), lock, own_);
          continue;
        }
        // The cursor may have moved on since the readers last looked for
        // a node to start, past directories done with nothing to hand on:
        // with nobody told, the head would wait for a reader and the
        // readers for the cursor, for ever.
        if (moved && idle_) started_.notify_one();
        moved = false;
        awaited_ = head;
        done_.wait(lock, [&] {
          return head->state == Node::State::Done ||
                 (head->wantsRoom && working_ == 0);
        });
        awaited_ = nullptr;
        continue;
      }
      if (head && head->state == Node::State::Done &&
          ready.size() < window_) {
        moved = true;
        if (head->kind == Node::Kind::Directory) {
          // Its entries come next; it goes once they have.
          cursor_.push_back({&head->children, 0});
        } else {
          Frame& at = cursor_.back();
          ready.push_back(std::move((*at.nodes)[at.index++]));
        }
        continue;
      }
      if (ready.empty()) return;  // the end
      // The window has moved on: there may be more to start.
      if (moved && idle_) started_.notify_one();
      moved = false;
      lock.unlock();
      for (std::unique_ptr<Node>& node : ready) {
        Hand(*node);
        node.reset();
      }
      ready.clear();
      lock.lock();
    }
  }

 private:
  struct Frame {
    Nodes* nodes;
    size_t index;
  };

  // The node at the cursor, past the directories whose entries have all
  // been handed on; null at the end.
  Node* Head() {
    while (!cursor_.empty()) {
      Frame& at = cursor_.back();
      if (at.index < at.nodes->size()) return (*at.nodes)[at.index].get();
      cursor_.pop_back();
      if (cursor_.empty()) break;
      Frame& up = cursor_.back();
      (*up.nodes)[up.index++].reset();
    }
    return nullptr;
  }

  void Hand(const Node& node) {
    const char* path = node.path.c_str();
    size_t length = node.path.size();
    if (node.kind == Node::Kind::Trouble || !node.known)
      return visitor_.Failed(path, length, node.trouble);
    // The file is counted at its first name in the walk's order, whatever
    // order the readers met its names in. Another name was read all the
    // same (a few files at most): only a failure to let go of it is told,
    // as a walk that only looked at it and closed it would tell it.
    if (!seen_.First(node.facts)) {
      visitor_.OtherName(node.facts);
      if (!node.read && node.trouble.step == Step::Close)
        visitor_.Failed(path, length, node.trouble);
      return;
    }
    if (!node.read) return visitor_.Failed(path, length, node.trouble);
    visitor_.place = FilePlace{node.dir ? node.dir->ref : DirRef{},
                               path + node.nameAt,
                               node.dir ? &node.dir->ownRuns : nullptr};
    visitor_.note = node.note.get();
    visitor_.File(path, length, node.period, node.tally, node.facts);
    visitor_.place = FilePlace{};
    visitor_.note = nullptr;
  }

  // The node at the cursor, as Head finds it, leaving the cursor as it
  // is; null at the end.
  const Node* PeekHead() const {
    for (size_t level = cursor_.size(); level > 0; --level) {
      const Frame& at = cursor_[level - 1];
      size_t index = at.index + (level == cursor_.size() ? 0 : 1);
      if (index < at.nodes->size()) return (*at.nodes)[index].get();
    }
    return nullptr;
  }

  // The first node not yet started within the window past the cursor,
  // now marked started; null when there is none. Each step counts against
  // the window, a way back up out of a directory's entries as much as a
  // node looked at, so that a look costs the same however deep the cursor
  // is.
  Node* NextWaiting() {
    // The frames gone into below the cursor's path; the cursor's own are
    // read in place, from `level` up.
    scan_.clear();
    size_t level = cursor_.size();
    size_t upIndex = 0;  // the index in cursor_[level - 1], once gone up
    bool inPlace = true;  // at the top of cursor_, its index as it stands
    for (size_t steps = 0; steps < window_; ++steps) {
      Nodes* nodes;
      size_t* index;
      if (!scan_.empty()) {
        nodes = scan_.back().nodes;
        index = &scan_.back().index;
      } else if (level == 0) {
        return nullptr;
      } else {
        if (inPlace) {
          upIndex = cursor_[level - 1].index;
          inPlace = false;
        }
        nodes = cursor_[level - 1].nodes;
        index = &upIndex;
      }
      if (*index >= nodes->size()) {
        if (!scan_.empty()) {
          scan_.pop_back();
          if (!scan_.empty()) {
            ++scan_.back().index;
          } else {
            ++upIndex;
          }
        } else {
          // Out of the directory the cursor is in, to what follows it.
          if (--level == 0) return nullptr;
          upIndex = cursor_[level - 1].index + 1;
        }
        continue;
      }
      Node* node = (*nodes)[*index].get();
      if (!node) {  // handed on already
        ++*index;
        continue;
      }
      // Nothing past a node that found no handle left is started: what
      // is started now would take the room it waits for.
      if (node->wantsRoom) return nullptr;
      if (node->state == Node::State::Waiting) {
        node->state = Node::State::Working;
        ++working_;
        return node;
      }
      if (node->retried && node->state == Node::State::Working)
        return nullptr;
      // The entries of a directory listed come before what follows it.
      if (node->state == Node::State::Done &&
          node->kind == Node::Kind::Directory && !node->children.empty()) {
        scan_.push_back({&node->children, 0});
        continue;
      }
      ++*index;
    }
    return nullptr;
  }

  void Reader() {
    std::vector<unsigned char> buffer;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      Node* node = NextWaiting();
      if (!node) {
        ++idle_;
        started_.wait(lock);
        --idle_;
        continue;
      }
      // Readers are woken one at a time: each that finds a node to start
      // wakes the next, so that as many take part as there are nodes, and
      // a change that brings none costs one look, not one for every
      // reader.
      if (idle_) started_.notify_one();
      Work(node, lock, buffer);
    }
  }

  // Does what `node`, just marked started, needs, out of the lock.
  void Work(Node* node, std::unique_lock<std::mutex>& lock,
            std::vector<unsigned char>& buffer) {
    buffer.resize(kLedgerChunkEntries * EntrySize);
    // The node is this reader's alone until it is marked done.
    std::shared_ptr<OpenDir> dir = std::move(node->dir);
    lock.unlock();
    switch (node->kind) {
      case Node::Kind::Root:
        TakeRoot(*node, rules_, buffer.data(), visitor_);
        break;
      case Node::Kind::Directory: ListDirectory(*node, dir, rules_); break;
      case Node::Kind::File:
        ReadFile(*node, dir, buffer.data(), visitor_);
        break;
      case Node::Kind::Trouble: break;
    }
    if (FoundNoRoom(*node)) {
      lock.lock();
      --working_;
      // Handles held elsewhere in the survey may be let go: the node
      // waits for that, unless it is at the cursor with nothing else
      // under way, where the room it lacks is not the survey's to give.
      if (node != PeekHead() || working_ > 0) {
        node->found = node->kind;
        node->known = false;
        node->trouble = Trouble{};
        node->listed.clear();
        node->dir = std::move(dir);
        node->wantsRoom = true;
        node->state = Node::State::Waiting;
        if (awaited_ && awaited_->wantsRoom && working_ == 0)
          done_.notify_one();
        return;
      }
      ++working_;
      lock.unlock();
    }
    // The last file or directory of a directory closes it, out of the
    // lock; a file keeps it till it is handed on, for the visitor may open
    // the file again through it.
    if (node->kind != Node::Kind::File) dir.reset();
    lock.lock();
    node->dir = std::move(dir);
    --working_;
    node->kind = node->found;
    node->children = std::move(node->listed);
    node->state = Node::State::Done;
    if (node == awaited_ ||
        (awaited_ && awaited_->wantsRoom && working_ == 0))
      done_.notify_one();
    // A listing brings new nodes to start; this reader looks again by
    // itself.
    if (node->kind == Node::Kind::Directory && idle_) started_.notify_one();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    started_.notify_all();
    for (std::thread& reader : readers_)
      if (reader.joinable()) reader.join();
  }

  static void StopReaders(void* survey) { static_cast<Survey*>(survey)->Stop(); }

  const WalkRules& rules_;
  SurveyVisitor& visitor_;
  const size_t window_;
  SeenFiles seen_;  // the calling thread's alone

  std::mutex mutex_;
  std::condition_variable done_;     // a node is done
  std::condition_variable started_;  // there may be a node to start
  bool stop_ = false;
  Node* awaited_ = nullptr;  // the head, while the cursor waits for it
  size_t idle_ = 0;          // readers waiting for a node to start
  size_t working_ = 0;       // nodes started and not yet done
  Nodes roots_;
  std::vector<Frame> cursor_;  // the path down to the head; empty: the end
  std::vector<Frame> scan_;    // NextWaiting's own
  std::vector<std::thread> readers_;
  std::vector<unsigned char> own_;  // the calling thread's, with no reader
};

}  // namespace

void SurveyTrees(const std::vector<std::string>& roots, const WalkRules& rules,
                 SurveyVisitor& visitor, size_t inFlight) {
  Survey survey(roots, rules, visitor, inFlight < 1 ? 1 : inFlight);
  survey.Run();
}

std::vector<size_t> DistinctRoots(const std::vector<std::string>& roots) {
  std::vector<std::string> full(roots.size());
  std::vector<bool> known(roots.size()), directory(roots.size());
  static char buffer[kWalkPathMax + 1];
  for (size_t i = 0; i < roots.size(); ++i) {
    known[i] = Os().FullPath(roots[i].c_str(), buffer, kWalkPathMax) == kOsOk;
    if (known[i]) full[i] = buffer;
    bool isDirectory = false;
    directory[i] = Os().FindEntry(roots[i].c_str(), &isDirectory) &&
                   isDirectory;
  }
  std::vector<size_t> kept;
  for (size_t i = 0; i < roots.size(); ++i) {
    bool within = false;
    for (size_t j = 0; j < roots.size() && known[i] && !within; ++j) {
      if (j == i || !known[j]) continue;
      bool below = PathLiesWithin(full[i].c_str(), full[j].c_str());
      bool above = PathLiesWithin(full[j].c_str(), full[i].c_str());
      // The same root twice: the first is kept.
      within = below && above ? j < i : below && directory[j];
    }
    if (!within) kept.push_back(i);
  }
  return kept;
}
