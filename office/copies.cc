#include "office/copies.h"

#include <utility>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == kPathSeparator; }

// Ledger names are ASCII; on Windows the system takes "2019k880.6" for
// "2019K880.6", and so does this rule everywhere.
std::string Folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// True when `directory` is `above` or lies below it.
bool Below(const std::string& directory, const std::string& above) {
  if (directory.size() < above.size() ||
      directory.compare(0, above.size(), above) != 0)
    return false;
  return directory.size() == above.size() || above.empty() ||
         IsSeparator(directory[above.size()]);
}

}  // namespace

bool CopiesAbove::IsCopy(const char* path, size_t length) {
  size_t cut = length;
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  std::string name = Folded(std::string(path + cut, length - cut));
  while (cut > 0 && IsSeparator(path[cut - 1])) --cut;
  std::string directory(path, cut);

  // The levels left behind are let go: those not above this directory.
  while (!levels_.empty() && !Below(directory, levels_.back().directory))
    levels_.pop_back();
  if (levels_.empty() || levels_.back().directory != directory)
    levels_.push_back({directory, {}});

  bool copy = false;
  for (size_t i = 0; i + 1 < levels_.size() && !copy; ++i) {
    copy = levels_[i].names.count(name) != 0;
  }
  levels_.back().names.insert(std::move(name));
  return copy;
}
