// The record of an edition's last update that an undo relies on: when the
// update was made, which kept journals hold the stored bytes it overwrote,
// and a fingerprint of every file it wrote, as the update left it ("after")
// and as it was before ("before"). The undo goes ahead only over files that
// are still exactly "after"; files that are "before" already mean an undo
// that was cut short after its commit.
//
// The fingerprint covers exactly the bytes an undo would write: the size of
// the file and the CRC-32 of its bytes in the journal's saved ranges (cut
// at the file's size), followed by every byte past the size the journal
// restores. "Before" is the journal's own: the size it restores and the
// CRC-32 of the bytes it saved. So nothing an undo overwrites or cuts off
// can have changed since the update without the fingerprint seeing it, and
// the update's own steps read only what it wrote, never the rest of a file
// (which may be a hundred times larger). The engines' change counters are
// among those bytes: every change of a table-file table writes its status
// node, every change of a database table its header, both of which the
// update wrote. A change that leaves all of those bytes alone (one made
// around the engines) is not seen, and the undo leaves it alone as well.
//
// The record file, all integers little-endian, CRC-32 as zlib's crc32:
//   0   8  kMagic "HFUNDOR2" ("HFUNDOR1" records held whole-file CRC-32s)
//   8   8  time of the update (a TDateTime, the bits of the double)
//   16     edition key name: 2 length L, L bytes
//          journal count J, 4; J times: 2 length L, L bytes of the kept
//          journal's name (in the record's directory), 8 its size, 4 the
//          CRC-32 of what it holds (JournalState)
//          file count F, 4; F times: 2 length L, L bytes of the file's name,
//          8 size before (-1: the update created it), 4 fingerprint CRC-32
//          before, 8 size after, 4 fingerprint CRC-32 after
//   then 4 CRC-32 of everything before it.
//
// Callers: EditionUndo. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "platform/rollback_journal.h"

namespace hf {

struct FileState {
  int64_t size = -1;  // -1: no such file
  uint32_t crc = 0;

  bool operator==(const FileState&) const = default;
};

struct UndoRecord {
  struct Journal {
    std::string name;
    FileState state;
  };
  struct File {
    std::string name;
    FileState before;
    FileState after;
  };
  TDateTime updated = 0;
  std::string editionKey;
  std::vector<Journal> journals = {};
  std::vector<File> files = {};
};

std::vector<uint8_t> EncodeUndoRecord(const UndoRecord& record);
// Nothing when the bytes are cut short, fail the checksum or are no record.
std::optional<UndoRecord> DecodeUndoRecord(const std::vector<uint8_t>& bytes);

// What tells a kept journal of `size` bytes from any other: the CRC-32 of
// what it holds as read (each file's name and restored size, each range's
// file, offset, length and saved bytes), so that it costs no second read.
FileState JournalState(int64_t size, const RollbackJournal::Contents& journal);

// For each file a kept journal names (in `directory`): its fingerprint as
// the journal restores it ("before", from the journal alone) and as the file
// is now ("after" when called right after the update). Reads only the
// journal's ranges and what lies past the restored size. Throws
// hf::Exception when a file cannot be read.
std::vector<UndoRecord::File> FileStatesAround(const RollbackJournal::Contents& journal,
                                               const std::string& directory);

}  // namespace hf
