/*
 * Recognises a file with several links by its volume and index together.
 */
#include "office/seen_files.h"

bool SeenFiles::First(const FileFacts& facts) {
  if (facts.links <= 1) return true;
  return linked_.insert({facts.volume, facts.index}).second;
}
