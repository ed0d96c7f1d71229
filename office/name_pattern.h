// Shell patterns for names, as --exclude takes them: `*` any run of
// characters, `?` any one, `[abc]`, `[a-z]` and `[!abc]` (or `[^abc]`) one
// of a set or not of it; any other character stands for itself, and a
// backslash takes the next one as it is. A `[` without its `]` is itself.
// The pattern is held to the whole name. Pure.
#pragma once

// `foldCase`: ASCII letters match either case, as names do on Windows.
bool NameMatches(const char* pattern, const char* name, bool foldCase);
