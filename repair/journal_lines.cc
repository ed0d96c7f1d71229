/*
 * Builds the JSON object for each step a journal records, and takes such objects apart again. One
 * table ties steps to words in both directions, and paths and perstam's output go through PutPath
 * so that bytes which are not UTF-8 survive. The builders only return an object; putting it in the
 * journal is the caller's part. The readers look at a field's type before they take it, so a
 * missing or mistyped field comes back as false, null or an enum value, not as an exception.
 */
#include "repair/journal_lines.h"

#include "repair/journal.h"
#include "repair/perstam_said.h"

namespace {

struct StepWord {
  LineStep step;
  const char* word;
};
// Searched by step when writing and by word when reading, so a new step needs its row here or its
// lines read back as Other. Other itself has no row.
constexpr StepWord kStepWords[] = {
    {LineStep::Started, kStepStarted},     {LineStep::Planned, kStepPlanned},
    {LineStep::BackedUp, kStepBackedUp},   {LineStep::Restamped, kStepRestamped},
    {LineStep::Checked, kStepChecked},     {LineStep::Refused, kStepRefused},
    {LineStep::Failed, kStepFailed},       {LineStep::Restored, kStepRestored},
    {LineStep::Undoing, kStepUndoing},     {LineStep::Undone, kStepUndone},
    {LineStep::Interrupted, kStepInterrupted},
    {LineStep::PassedOver, kStepPassedOver},
};

const char* WordOf(LineStep step) {
  for (const StepWord& w : kStepWords)
    if (w.step == step) return w.word;
  return "";
}

// The inner braces are a key and its value, which makes this an object such as {"step":"planned"};
// with one pair of braces it would be a two-element array.
nlohmann::json LineOf(LineStep step) { return {{"step", WordOf(step)}}; }

nlohmann::json FileLine(LineStep step, const FileOfLine& file) {
  nlohmann::json line = LineOf(step);
  PutPath(line, "path", file.full);
  // Which file it was, so that an undo can tell it from another put
  // under its name since; a record of no file read (index 0) has none.
  if (file.identity.index != 0) PutIdentity(line, file.identity);
  return line;
}

// False for a missing key or a value that is not a string; get_ref would throw on another type,
// hence the check before it.
bool TakeSha256(const nlohmann::json& line, const char* key,
                Sha256Bytes* digest) {
  auto found = line.find(key);
  if (found == line.end() || !found->is_string()) return false;
  return Sha256FromHex(found->get_ref<const std::string&>(), digest);
}

}  // namespace

// The output is whatever bytes the program wrote. PutPath adds them in hexadecimal where the text
// differs from them, since Journal::Text replaces invalid UTF-8 when it dumps a line.
void PutPerstam(nlohmann::json& object, const ProgramRun& run) {
  object["perstam_exit_code"] = run.exitCode;
  PutPath(object, "perstam_output",
          PerstamSaid(run.output, run.outputLength));
}

// The match is exact, case included.
LineStep StepOf(const nlohmann::json& line) {
  auto step = line.find("step");
  if (step == line.end() || !step->is_string()) return LineStep::Other;
  const std::string& word = step->get_ref<const std::string&>();
  for (const StepWord& w : kStepWords)
    if (word == w.word) return w.step;
  return LineStep::Other;
}

nlohmann::json StartedLine(const std::vector<JournalTree>& trees,
                           uint64_t files,
                           const std::vector<std::string>& guards) {
  nlohmann::json line = LineOf(LineStep::Started);
  // Made an array from the start: with no trees a plain json value would stay null, and TreesOf
  // would take the line as having no list.
  nlohmann::json list = nlohmann::json::array();
  for (const JournalTree& tree : trees) {
    nlohmann::json t;
    PutPath(t, "path", tree.path);
    PutPath(t, "backup", tree.label);
    list.push_back(t);
  }
  line["trees"] = list;
  line["files"] = files;
  line["guards"] = guards;
  return line;
}

nlohmann::json PlannedLine(const std::string& full, LedgerPeriod period,
                           uint64_t datesToChange,
                           const FileFacts& identity) {
  nlohmann::json line = LineOf(LineStep::Planned);
  PutPath(line, "path", full);
  line["period"] = {{"year", period.year}, {"month", period.month}};
  line["dates_to_change"] = datesToChange;
  // Written whatever the index is, unlike in FileLine.
  PutIdentity(line, identity);
  return line;
}

nlohmann::json BackedUpLine(const FileOfLine& file,
                            const std::string& backupName,
                            const Digest& before) {
  nlohmann::json line = FileLine(LineStep::BackedUp, file);
  PutPath(line, "backup", backupName);
  line["size"] = before.size;
  line["sha256"] = before.sha256;
  return line;
}

nlohmann::json RestampedLine(const FileOfLine& file, const ProgramRun* run) {
  nlohmann::json line = FileLine(LineStep::Restamped, file);
  if (run) PutPerstam(line, *run);
  return line;
}

nlohmann::json CheckedLine(const FileOfLine& file, const Digest& after) {
  nlohmann::json line = FileLine(LineStep::Checked, file);
  line["size"] = after.size;
  // A key of its own, so that TakeBefore, which looks for "sha256", finds nothing on a checked
  // line.
  line["sha256_after"] = after.sha256;
  return line;
}

nlohmann::json RestoredLine(const FileOfLine& file, const Digest& before) {
  nlohmann::json line = FileLine(LineStep::Restored, file);
  line["sha256"] = before.sha256;
  return line;
}

nlohmann::json RefusedLine(const FileOfLine& file, const char* reason,
                           const ProgramRun* run) {
  nlohmann::json line = FileLine(LineStep::Refused, file);
  line["reason"] = reason;
  if (run) PutPerstam(line, *run);
  return line;
}

// Fields that do not apply are left out, not written as null or 0. A digest in `after` is written
// only along with a check; without one it is dropped.
nlohmann::json FailedLine(const FileOfLine& file,
                          const FailedFields& failed) {
  nlohmann::json line = FileLine(LineStep::Failed, file);
  line["what"] = failed.what;
  if (failed.code) line["code"] = failed.code;
  if (failed.check) {
    line["check"] = failed.check;
    if (failed.after) line["sha256_after"] = failed.after->sha256;
  }
  if (failed.perstam) {
    PutPerstam(line, *failed.perstam);
    if (failed.perstam->signal)
      line["perstam_signal"] = failed.perstam->signal;
  }
  return line;
}

nlohmann::json UndoingLine(const std::string& path) {
  nlohmann::json line = LineOf(LineStep::Undoing);
  PutPath(line, "path", path);
  return line;
}

nlohmann::json UndoneLine(const std::string& path, const Digest& putBack) {
  nlohmann::json line = LineOf(LineStep::Undone);
  PutPath(line, "path", path);
  line["sha256"] = putBack.sha256;
  return line;
}

nlohmann::json InterruptedLine() { return LineOf(LineStep::Interrupted); }

nlohmann::json PassedOverLine(const FileOfLine& file, const char* reason) {
  nlohmann::json line = FileLine(LineStep::PassedOver, file);
  line["reason"] = reason;
  return line;
}

// The pointer leads into `started` and is good only while that object lives unchanged.
const nlohmann::json* TreesOf(const nlohmann::json& started) {
  auto trees = started.find("trees");
  if (trees == started.end() || !trees->is_array()) return nullptr;
  return &*trees;
}

// TakePath goes by "path_hex" when it is there as a string; bad hexadecimal gives false, with no
// falling back to "path".
bool TakeTreePath(const nlohmann::json& tree, std::string* path) {
  return tree.is_object() && TakePath(tree, "path", path);
}

// A count such as -1 or 3.0 is refused, and *files is then left as it was.
bool TakeFiles(const nlohmann::json& started, uint64_t* files) {
  auto found = started.find("files");
  if (found == started.end() || !found->is_number_unsigned()) return false;
  *files = found->get<uint64_t>();
  return true;
}

// The first field found wanting names the result, and *out keeps what was taken before it: a line
// with both paths and a digest but no size gives NoDigest with those three filled in. A size of 0
// is valid.
BackedUpRead TakeBackedUp(const nlohmann::json& line, BackedUp* out) {
  if (!TakePath(line, "path", &out->path)) return BackedUpRead::NoPath;
  if (!TakePath(line, "backup", &out->backup)) return BackedUpRead::NoBackup;
  auto size = line.find("size");
  if (!TakeBefore(line, &out->sha256) || size == line.end() ||
      !size->is_number_unsigned())
    return BackedUpRead::NoDigest;
  out->size = size->get<uint64_t>();
  return BackedUpRead::Whole;
}

// Restored and undone lines keep their digest under the same key, so this reads them too.
bool TakeBefore(const nlohmann::json& line, Sha256Bytes* digest) {
  return TakeSha256(line, "sha256", digest);
}

bool TakeAfter(const nlohmann::json& line, Sha256Bytes* digest) {
  return TakeSha256(line, "sha256_after", digest);
}
