// The rollback journal of a single-file container: "<first part>-journal"
// beside the container's first file (platform/rollback_journal.h has the
// format and the commit steps). TCfsHugeFile keeps one for a container open
// for writing on disk, with every part file enlisted, and commits it at each
// flush outside an explicit transaction and at the end of one.
//
// Its owner name is the first part's file name: a journal whose owner or
// file names do not belong to the container beside it is never played back.
//
// SettleCfsJournal runs before any open of a container file reads a byte of
// it (read-only looks included): a hot journal is played back, an idle one
// removed. It raises hf::Exception with a message for the user when the
// container must not be read: its journal is damaged, belongs to another
// container, is held by a program changing the container right now, or the
// roll-back cannot write the container (a user without write access).
#pragma once

#include <string>

#include "platform/rollback_journal.h"

namespace hf {

inline constexpr RollbackJournal::Magic kCfsJournalMagic = {'H', 'F', 'C', 'F', 'J', 'N', 'L', '1'};

std::string CfsJournalPath(const std::string& fileName);
void SettleCfsJournal(const std::string& fileName);

}  // namespace hf
