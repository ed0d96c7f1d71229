#include "office/survey.h"

#include "office/ledger_reader.h"
#include "office/seen_files.h"

namespace {

class Reading : public TreeVisitor {
 public:
  explicit Reading(SurveyVisitor& visitor) : visitor_(visitor) {}
  void Ledger(const char* path, size_t length, LedgerPeriod period) override {
    Tally tally;
    Trouble trouble;
    bool counted;
    if (!ReadLedgerFigures(path, period, seen_, &counted, &tally, &trouble))
      visitor_.Failed(path, length, trouble);
    else if (counted)
      visitor_.File(path, length, period, tally);
  }
  void Failed(const char* path, size_t length,
              const Trouble& trouble) override {
    visitor_.Failed(path, length, trouble);
  }

 private:
  SurveyVisitor& visitor_;
  SeenFiles seen_;
};

}  // namespace

void SurveyTrees(const std::vector<std::string>& roots, const WalkRules& rules,
                 SurveyVisitor& visitor) {
  Reading reading(visitor);
  for (const std::string& root : roots) WalkTree(root.c_str(), rules, reading);
}
