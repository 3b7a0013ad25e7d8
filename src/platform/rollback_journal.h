// RollbackJournal: makes the held changes (File::HoldChanges) of a set of
// files one all-or-nothing change across a kill, a power cut or a full disk.
//
// The files hold their writes and size changes in memory from the moment
// they are enlisted, all but their growth: before the first write beyond a
// file's stored size the journal goes hot early, naming every enlisted
// file with its stored size and nothing else (steps 1 and 2 below); from
// then on growth is written straight to the files, and a roll-back cuts it
// off again. Commit then
//   1. writes the journal body (the owner's name, the stored size of every
//      changed file and the stored bytes the change overwrites or cuts off)
//      behind a zero header and makes it durable (and, when the commit
//      created the journal, its directory entry);
//   2. writes the header, which makes the journal hot, and makes it durable;
//      a journal hot since the first growth instead gets the entries of the
//      files it does not name yet and the saved bytes appended behind its
//      body, durable, and then the header that covers them, durable (until
//      then its old header covers the old body alone);
//   3. writes the held changes into the files and makes each durable;
//   4. zeroes the header and makes that durable: the one commit point. A
//      journal grown past kKeptSize is cut back to it.
// The header is written only after the body is on the disk, so a hot
// journal always has a whole body: a body that fails its checksums behind a
// valid header was damaged after the fact and is reported, never taken for
// a change that was cut short. A header of zeros (or a journal shorter than
// a header, all zeros) means the change never reached step 3 or finished
// step 4: the files need nothing.
//
// Each commit draws a fresh nonzero salt that every body entry's checksum
// carries, so entries that a longer earlier journal left behind never pass
// for the current one's.
//
// The journal file, all integers little-endian, CRC-32 as zlib's crc32:
//
//   header (kHeaderSize bytes; all zero while not hot)
//   offset  size  meaning
//   0       8     magic (chosen by the owner, e.g. "HFCFJNL1")
//   8       4     file count F
//   12      4     range count R
//   16      4     salt S
//   20      8     body size B (bytes from offset kHeaderSize)
//   28      4     CRC-32 of bytes 0..27
//
//   body
//   owner:  2 length L, L bytes of the owner's name, 4 CRC-32 of the entry XOR S
//   F file entries:  8 stored size before the change (-1: the change created
//                    the file), 2 length L, L bytes of the file's name in the
//                    journal's directory, 4 CRC-32 XOR S
//   R range entries: 2 file number, 8 offset, 4 length N, N stored bytes,
//                    4 CRC-32 XOR S
//
// Not thread-safe: one owner uses it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace hf {

class RollbackJournal {
 public:
  using Magic = std::array<char, 8>;
  static constexpr int64_t kHeaderSize = 32;
  static constexpr int64_t kKeptSize = 64 * 1024;

  struct FileEntry {
    std::string name;        // in the journal's directory
    int64_t storedSize = 0;  // -1: created by the change
  };
  struct Range {
    int file = 0;
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  struct Contents {
    std::string owner;
    std::vector<FileEntry> files;
    std::vector<Range> ranges;
  };

  enum class State {
    kNone,     // no journal file
    kIdle,     // a header of zeros: nothing to roll back
    kHot,      // a whole journal: a change may have been cut short
    kDamaged,  // a header or body that no commit writes
  };

  // Reads the journal at `path`. kHot fills `contents`; kDamaged and a
  // failed read say why in `why`. A journal that cannot be read counts as
  // damaged (the caller must not go on as if there were none).
  static State Read(const std::string& path, const Magic& magic, Contents* contents, std::string* why);
  // The same through a handle the caller holds open.
  static State Read(File& file, const Magic& magic, Contents* contents, std::string* why);
  // Writes the saved bytes back into the files in `directory`, restores
  // their sizes, removes the files the change created and makes it all
  // durable. Throws hf::Exception naming the file and the cause.
  static void PlayBack(const Contents& contents, const std::string& directory);
  // Zeroes the header of the journal at `path` durably and removes the file.
  // False when it cannot be removed.
  static bool Remove(const std::string& path);

  RollbackJournal(std::string path, Magic magic, std::string owner);
  ~RollbackJournal();
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  const std::string& Path() const { return path_; }
  // Makes `file` hold its changes until Commit; `created` when this change
  // made the file (a roll-back removes it). Files open for reading only are
  // ignored. REQUIRES: the file lives in the journal's directory and stays
  // open until Withdraw or Close.
  void Enlist(File* file, bool created = false);
  // Lets go of one file; what it holds is dropped, its growth cut off.
  void Withdraw(File* file);
  bool HasChanges() const;
  // Steps 1 to 4. On failure the files are as before the change (or, when
  // even putting them back fails, the journal stays hot for the next open),
  // the held changes are dropped, and hf::Exception tells which file failed
  // and why ("No space left on device").
  void Commit();
  // Commit, but its step 4 gives the journal the name `keptPath` (replacing
  // a file of that name) and syncs the directory instead: the rename is the
  // commit point, and the journal, hot and whole, keeps the stored bytes the
  // change overwrote for a later undo of it. When the rename fails the
  // change commits as Commit does and nothing is kept; `kept` says which.
  void CommitKeeping(const std::string& keptPath, bool* kept);
  // Drops the held changes of every enlisted file and cuts off their
  // growth; a journal hot since that growth is then ended (or, when a cut
  // fails, left hot for the next open).
  void Discard();
  // Discards what is held, lets go of every file and closes and removes the
  // journal file.
  void Close();

 private:
  struct Member {
    File* file;
    bool created;
    int listed = -1;  // its file number in the journal gone hot early, -1 when not named there
  };
  // The growth gate of a member (File::SetGrowthGate): makes the journal
  // hot early, once; true when it names the file.
  bool MayGrowDirectly(File* file);
  // Appends m's file entry (its name and stored size) and numbers it.
  static void PutFileEntry(std::vector<uint8_t>& b, Member& m, Contents& contents, uint32_t salt);
  // Appends the entries of the changed files not listed yet (numbered in
  // `contents`), then the stored bytes each changed file's change
  // overwrites or cuts off.
  void PutChanges(std::vector<uint8_t>& b, Contents& contents, uint32_t& rangeCount);
  void WriteJournal(const std::vector<uint8_t>& body, uint32_t salt, uint32_t fileCount, uint32_t rangeCount);
  // Step 2 of a journal hot since the first growth.
  void AppendToHotJournal(const std::vector<uint8_t>& tail, uint32_t fileCount, uint32_t rangeCount);
  // Writes the header that makes the journal hot and syncs it; false on failure.
  bool WriteHeader(uint32_t salt, uint32_t fileCount, uint32_t rangeCount, int64_t bodySize);
  void Invalidate();
  // Steps 1 to 3; on failure as Commit. False when nothing was held.
  bool WriteChange();
  // Step 4 as a rename to `keptPath`; false (the journal still hot) when
  // the rename fails.
  bool Keep(const std::string& keptPath);
  // A change ends (committed or rolled back): no journal hot early.
  void EndEarlyHot();

  std::string path_;
  Magic magic_;
  std::string owner_;
  std::vector<Member> members_;
  std::unique_ptr<File> journal_;  // open between commits once created
  uint32_t salt_ = 0;              // of the last commit
  bool stranded_ = false;          // a failed commit could not be put back: the journal is hot
  int64_t journalSize_ = 0;
  // Hot since the first growth of the change: what it holds so far.
  bool hotEarly_ = false;
  Contents early_;
  int64_t earlyBodySize_ = 0;
};

}  // namespace hf
