// The record of an edition's last update that an undo relies on: when the
// update was made, which kept journals hold the stored bytes it overwrote,
// and the size and CRC-32 of every file it wrote, as the update left it
// ("after") and as it was before ("before"). The undo goes ahead only over
// files that are still exactly "after"; files that are "before" already mean
// an undo that was cut short after its commit.
//
// The record file, all integers little-endian, CRC-32 as zlib's crc32:
//   0   8  kMagic "HFUNDOR1"
//   8   8  time of the update (a TDateTime, the bits of the double)
//   16     edition key name: 2 length L, L bytes
//          journal count J, 4; J times: 2 length L, L bytes of the kept
//          journal's name (in the record's directory), 8 its size, 4 its CRC-32
//          file count F, 4; F times: 2 length L, L bytes of the file's name,
//          8 size before (-1: the update created it), 4 CRC-32 before,
//          8 size after, 4 CRC-32 after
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

// The size and CRC-32 of the file at `path` (size -1 when there is none).
// Throws hf::Exception when it exists but cannot be read.
FileState StateOfFile(const std::string& path);

// For each file a kept journal names (in `directory`): its state now (the
// update's "after") and the state the journal's saved bytes and sizes make
// of it ("before"), read in one pass. Throws hf::Exception when a file
// cannot be read.
std::vector<UndoRecord::File> FileStatesAround(const RollbackJournal::Contents& journal,
                                               const std::string& directory);

}  // namespace hf
