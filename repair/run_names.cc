#include "repair/run_names.h"

#include <cstdio>
#include <string_view>
#include <tuple>

#include "repair/files.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The stamp's length, and its "-" between the day and the time.
constexpr size_t kStamp = 15;
constexpr size_t kStampDash = 8;
// "-N" with at most four digits: a run makes no more than a thousand names
// in one second.
constexpr size_t kLongest = kStamp + 1 + 4;

}  // namespace

std::string JournalIn(const std::string& runDirectory) {
  return JoinPath(runDirectory, kJournalName);
}

std::string MakeRunName(const LocalTime& t, unsigned n) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u",
                t.date.year, t.date.month, t.date.day, t.hour, t.minute,
                t.second);
  std::string name = stamp;
  if (n > 1) {
    name += '-';
    name += std::to_string(n);
  }
  return name;
}

bool ParseRunName(const std::string& name, RunName* run) {
  if (name.size() < kStamp || name[kStampDash] != '-') return false;
  for (size_t i = 0; i < kStamp; ++i)
    if (i != kStampDash && !IsDigit(name[i])) return false;
  unsigned n = 1;
  if (name.size() > kStamp) {
    if (name[kStamp] != '-' || name.size() == kStamp + 1 ||
        name.size() > kLongest)
      return false;
    n = 0;
    for (size_t i = kStamp + 1; i < name.size(); ++i) {
      if (!IsDigit(name[i])) return false;
      n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
  }
  run->stamp = name.substr(0, kStamp);
  run->n = n;
  return true;
}

bool operator<(const RunName& a, const RunName& b) {
  return std::tie(a.stamp, a.n) < std::tie(b.stamp, b.n);
}

bool RunNameBefore(const std::string& a, const std::string& b) {
  // Each name stands for (its stamp or itself, its number or 0, itself):
  // one key per name, so the order is a true one, and two names are equal
  // in it only when they are the same name.
  RunName ra, rb;
  bool runA = ParseRunName(a, &ra), runB = ParseRunName(b, &rb);
  const std::string& keyA = runA ? ra.stamp : a;
  const std::string& keyB = runB ? rb.stamp : b;
  unsigned nA = runA ? ra.n : 0, nB = runB ? rb.n : 0;
  return std::tie(keyA, nA, a) < std::tie(keyB, nB, b);
}

std::string StartOfRun(const std::string& name) {
  RunName run;
  if (!ParseRunName(name, &run)) return std::string();
  const std::string& s = run.stamp;
  return s.substr(0, 4) + '-' + s.substr(4, 2) + '-' + s.substr(6, 2) + ' ' +
         s.substr(9, 2) + ':' + s.substr(11, 2) + ':' + s.substr(13, 2);
}

bool PlainRelativeName(const std::string& name) {
  if (name.empty() || IsPathSeparator(name[0])) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size()) {
      if (name[i] == '\0') return false;
      if (kPathSeparator == '\\' && name[i] == ':') return false;
      if (!IsPathSeparator(name[i])) continue;
    }
    std::string_view part(name.data() + start, i - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = i + 1;
  }
  return true;
}
