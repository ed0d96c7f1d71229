/*
 * Folds journal lines, taken one by one in order, into a hash table of files and a summary of
 * counters. A file enters the table by its backed-up line; other lines of a path with no entry
 * change nothing. TakeLaterLine belongs after the run's own lines, as it heeds only files Claimed
 * by then. How the run ended or was undone is worked out from the summary alone.
 */
#include "repair/run_reading.h"

#include <cstring>

#include "repair/journal.h"

bool Claimed(const Slot& slot) {
  return (slot.flags & kSlotChecked) &&
         !(slot.flags & (kSlotLeftAsWas | kSlotUndone));
}

// Linear probing: a slot with backupAt 0 ends the search, so emptying one inside a chain would
// hide the keys after it. The quarter Add keeps free makes the loop end for an absent key.
Slot* FileTable::Find(const Sha256Bytes& key) {
  if (slots_.empty()) return nullptr;
  for (size_t i = Start(key);; i = (i + 1) & (slots_.size() - 1)) {
    Slot& slot = slots_[i];
    if (!slot.backupAt) return nullptr;
    if (slot.key == key) return &slot;
  }
}

// A new slot counts as empty until the caller sets backupAt, which must happen before the next
// Add; a Grow there also invalidates earlier pointers. Of 1024 slots the 768th key still fits
// (3072 > 3072 is false), the 769th doubles the table.
Slot* FileTable::Add(const Sha256Bytes& key) {
  if (Slot* slot = Find(key)) return slot;
  // Three quarters full at most: short probes, little room unused.
  if (4 * (used_ + 1) > 3 * slots_.size()) Grow();
  size_t i = Start(key);
  while (slots_[i].backupAt) i = (i + 1) & (slots_.size() - 1);
  ++used_;
  slots_[i].key = key;
  return &slots_[i];
}

size_t FileTable::Start(const Sha256Bytes& key) const {
  uint64_t h;
  std::memcpy(&h, key.bytes, sizeof h);
  // The mask stays within the table only because its size is a power of two: 1024, then doubled.
  return static_cast<size_t>(h) & (slots_.size() - 1);
}

void FileTable::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.resize(old.empty() ? 1024 : 2 * old.size());
  for (const Slot& slot : old) {
    if (!slot.backupAt) continue;
    size_t i = Start(slot.key);
    while (slots_[i].backupAt) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }
}

Sha256Bytes KeyOf(const std::string& path) { return Sha256Of(path); }

void TakeFileLine(FileTable& table, const nlohmann::json& line,
                  const std::string& path, const BackedUp* backedUp,
                  uint64_t at) {
  Sha256Bytes key = KeyOf(path);
  if (backedUp) {
    // The first backup of a file is of the file as it was; a second one
    // (a second tree reaching it) is of the repaired file.
    Slot* slot = table.Add(key);
    if (slot->backupAt) return;
    // One more than the offset, so that a line at offset 0 does not leave the slot marked empty.
    slot->backupAt = at + 1;
    slot->before = backedUp->sha256;
    slot->size = backedUp->size;
    return;
  }
  Slot* slot = table.Find(key);
  if (!slot) return;
  switch (StepOf(line)) {
    case LineStep::Checked:
      if (TakeAfter(line, &slot->after)) {
        slot->flags |= kSlotChecked;
        slot->flags &= static_cast<uint8_t>(~kSlotLeftAsWas);
      }
      return;
    case LineStep::Refused:
    case LineStep::Restored:
      // The run left the file as it was: whatever it holds now is another
      // hand's work (a later run's, say), not this run's to undo.
      slot->flags |= kSlotLeftAsWas;
      slot->flags &= static_cast<uint8_t>(~kSlotChecked);
      return;
    case LineStep::Undoing:
      // kSlotChecked stays set, so a file whose undo broke off is still Claimed.
      slot->flags |= kSlotUndoing;
      return;
    case LineStep::Undone:
      slot->flags &= static_cast<uint8_t>(~kSlotUndoing);
      slot->flags |= kSlotUndone;
      return;
    default:
      return;
  }
}

bool TakeLaterLine(FileTable& table, const nlohmann::json& line,
                   const std::string& path) {
  Slot* slot = table.Find(KeyOf(path));
  if (!slot || !Claimed(*slot)) return false;
  Sha256Bytes before;
  LineStep step = StepOf(line);
  // A later backup with the same digest as this run's found the file back as it was before this
  // run, so it is not marked.
  if (step == LineStep::BackedUp && TakeBefore(line, &before) &&
      !(before == slot->before)) {
    slot->flags |= kSlotLater;
    return true;
  }
  if (step == LineStep::Refused || step == LineStep::Restored ||
      step == LineStep::Undone)
    slot->flags &= static_cast<uint8_t>(~kSlotLater);
  return false;
}

void TakeRunLine(RunSummary& summary, const nlohmann::json& line) {
  switch (StepOf(line)) {
    case LineStep::Started: {
      // A second first line is not ours; the first one stands.
      if (summary.started) return;
      summary.started = true;
      summary.filesTold = TakeFiles(line, &summary.files);
      const nlohmann::json* trees = TreesOf(line);
      if (!trees) return;
      for (const nlohmann::json& tree : *trees) {
        std::string path;
        if (TakeTreePath(tree, &path))
          summary.trees.push_back(std::move(path));
      }
      return;
    }
    case LineStep::Planned: ++summary.planned; return;
    case LineStep::Checked: ++summary.repaired; return;
    case LineStep::Refused: ++summary.refused; return;
    case LineStep::Failed: ++summary.failed; return;
    case LineStep::Undone: ++summary.undone; return;
    case LineStep::PassedOver: ++summary.passedOver; return;
    default: return;
  }
}

RunEnd EndOf(const RunSummary& summary) {
  if (!summary.started) return RunEnd::NotARun;
  if (summary.failed) return RunEnd::Stopped;
  // Of 5 planned, 3 repaired and 2 refused give Finished, 3 and 1 Interrupted. passedOver stays
  // out, as those files were never planned.
  if (summary.repaired + summary.refused >= PlannedOf(summary))
    return RunEnd::Finished;
  return RunEnd::Interrupted;
}

uint64_t PlannedOf(const RunSummary& summary) {
  return summary.filesTold ? summary.files : summary.planned;
}

uint64_t EndedOf(const RunSummary& summary) {
  return summary.repaired + summary.refused + summary.failed;
}

uint64_t RefusedOf(const RunSummary& summary) {
  return summary.refused + summary.passedOver;
}

RunUndo UndoOf(const RunSummary& summary) {
  // Asked first: a run that repaired nothing would otherwise pass 0 >= 0 as Whole.
  if (summary.undone == 0) return RunUndo::None;
  return summary.undone >= summary.repaired ? RunUndo::Whole : RunUndo::Part;
}
