#include "office/name_pattern.h"

namespace {

char Fold(char c, bool foldCase) {
  return foldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                          : c;
}

// Matches `c` against the set opening at p ("[..."); sets *end past its
// "]". False, with *end null, when the set has no end.
bool InSet(const char* p, char c, bool foldCase, const char** end) {
  const char* q = p + 1;
  bool negate = *q == '!' || *q == '^';
  if (negate) ++q;
  bool found = false;
  bool first = true;
  for (; *q && (first || *q != ']'); first = false) {
    char low = *q == '\\' && q[1] ? *++q : *q;
    ++q;
    char high = low;
    if (*q == '-' && q[1] && q[1] != ']') {
      high = q[1] == '\\' && q[2] ? q[2] : q[1];
      q += q[1] == '\\' && q[2] ? 3 : 2;
    }
    char f = Fold(c, foldCase);
    if ((c >= low && c <= high) ||
        (f >= Fold(low, foldCase) && f <= Fold(high, foldCase)))
      found = true;
  }
  if (*q != ']') {
    *end = nullptr;
    return false;
  }
  *end = q + 1;
  return found != negate;
}

}  // namespace

bool NameMatches(const char* pattern, const char* name, bool foldCase) {
  // Backtracking to the last star only: linear in practice, and never worse
  // than the pattern's length times the name's.
  const char* p = pattern;
  const char* n = name;
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*n) {
    const char* next = nullptr;
    if (*p == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    bool one = false;
    if (*p == '?') {
      one = true;
      next = p + 1;
    } else if (*p == '[') {
      const char* end;
      bool in = InSet(p, *n, foldCase, &end);
      if (end) {
        one = in;
        next = end;
      } else {
        one = *n == '[';
        next = p + 1;
      }
    } else if (*p) {
      const char* literal = p;
      if (*p == '\\' && p[1]) ++literal;
      one = Fold(*literal, foldCase) == Fold(*n, foldCase);
      next = literal + 1;
    }
    if (one) {
      p = next;
      ++n;
    } else if (starP) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}
