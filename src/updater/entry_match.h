// How an issue entry finds its entry in an edition, for both kinds of
// edition: a Locate on the title (and the System for console cheats) with
// the values as the edition holds them.
//
//   if (LocateEntry(edition, {{"titel", title}, {"system", system}}, {})) ...
//
// Two rules make a second transfer of the same issue change nothing:
// - a value longer than the edition's string field is matched cut to the
//   field's size, as the edition stores it (so an entry whose cut title is
//   already there is matched, not appended as a duplicate key);
// - an empty value matches an empty or a null field alike: both engines'
//   Locate look for the null their table component stores for an empty text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dataset/data_set.h"

namespace hf {

struct EntryKey {
  const char* field;
  std::string value;
};

// Moves `edition` to the entry whose key fields hold `keys`; false, with the
// cursor where Locate leaves it, when there is none.
bool LocateEntry(TDataSet& edition, const std::vector<EntryKey>& keys, TLocateOptions options);

// `value` as a string field of `size` characters holds it (size 0: any length).
std::string AsStored(const std::string& value, int size);

}  // namespace hf
