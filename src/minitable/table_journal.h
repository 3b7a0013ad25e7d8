// TableJournal: makes each change of a table set all-or-nothing across a
// crash, a kill or a full disk (a rollback journal).
//
// The files of a table open for writing hold their changes in memory (see
// File::HoldChanges) from the moment they join the journal. Commit then
//   1. writes the journal "<definition file>-journal" beside the table in
//      one write: the stored size of every changed file and the stored bytes
//      the change overwrites or cuts off, and makes it durable (and, when
//      the commit created the file, its directory entry);
//   2. writes the held changes into the files and makes them durable;
//   3. invalidates the journal by zeroing its header and makes that durable,
//      then cuts a journal longer than kKeptSize back to that size.
// The journal file stays open and in place between commits (only the first
// commit after an open creates it; the usual record change fits in the kept
// size, so it neither grows nor shrinks the file) and goes when the table is
// closed. A
// journal with a valid header found at the next open (a hot journal) means
// step 2 may have been cut short: Recover writes the saved bytes back and
// restores the sizes, so the table is as it was before the change. A journal
// whose header is zero (invalidated), cut short or fails a checksum means
// the change never reached step 2 or finished step 3: the files need nothing
// and it is simply removed. Each commit draws a fresh nonzero salt that every
// entry checksum carries, so entries a shorter later journal leaves behind
// in the file never pass for its own.
//
// The journal file, all integers little-endian, CRC-32 as zlib's crc32:
//
//   header (kHeaderSize bytes; all zero when invalidated)
//   offset  size  meaning
//   0       8     kMagic "HFMTJNL1"
//   8       4     file count F
//   12      4     range count R
//   16      4     salt S of this commit (0 in journals written before salts)
//   20      4     CRC-32 of bytes 0..19
//
//   then F file entries
//   0       8     stored size of the file before the change
//   8       2     length L of the file name
//   10      L     file name, in the journal's directory
//   10+L    4     CRC-32 of bytes 0..9+L of the entry, XOR S
//
//   then R range entries
//   0       2     file number (0..F-1, the order of the file entries)
//   2       8     offset in that file
//   10      4     length N
//   14      N     the stored bytes at that offset before the change
//   14+N    4     CRC-32 of bytes 0..13+N of the entry, XOR S
//
//   then whatever an earlier, longer journal left (ignored).
//
// Several tables commit together (CommitTogether, as SQLite commits several
// attached databases) through a super-journal: each table journal then has
// the magic "HFMTJNL2" and, right after its header, one more entry naming the
// super-journal
//   0       2     length L of the name
//   2       L     super-journal path, relative to the journal's directory
//   2+L     4     CRC-32 of bytes 0..1+L of the entry, XOR S
// and the super-journal "<first definition file>-mjXXXXXXXX" lists them:
//   0       8     kSuperMagic "HFMTSJN1"
//   8       4     journal count J
//   then J times: 2 bytes length L, L bytes journal path relative to the
//   super-journal's directory
//   then the CRC-32 of everything before it.
// The order: every table journal written and synced; the super-journal
// written and synced with its directory; the held changes written into every
// table and synced; the super-journal removed and its directory synced (the
// one commit point); the table journals invalidated (no sync: without their
// super-journal they are stale). A commit that keeps its journals for an
// undo (Keeping) gives each its kept name as a second name, durably, before
// the commit point, and removes the journal's own name after it. A table journal that names a super-journal
// is hot only while that super-journal exists and lists it; Recover plays it
// back then, and removes the super-journal once none of its journals is hot.
//
// Callers: TmtbDBEng, one journal per open table; one Commit per record
// change (append, post, delete, empty; the first also carries what the open
// changed) and per close (its status and free-chain writes), unless the table belongs to a
// TMiniTableTransaction, whose commit is one CommitTogether. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/rollback_journal.h"

namespace hf {

class TableJournal {
 public:
  static constexpr char kMagic[8] = {'H', 'F', 'M', 'T', 'J', 'N', 'L', '1'};
  static constexpr char kMagicWithSuper[8] = {'H', 'F', 'M', 'T', 'J', 'N', 'L', '2'};
  static constexpr char kSuperMagic[8] = {'H', 'F', 'M', 'T', 'S', 'J', 'N', '1'};
  static constexpr int64_t kHeaderSize = 24;
  static constexpr int64_t kFileEntryFixedSize = 14;   // without the name
  static constexpr int64_t kRangeEntryFixedSize = 18;  // without the bytes
  // An invalidated journal is cut back to this size when a change made it
  // longer.
  static constexpr int64_t kKeptSize = 64 * 1024;

  enum class Recovery {
    kNone,        // no journal
    kRolledBack,  // a hot journal was played back
    kDiscarded,   // a journal cut short was removed; nothing had changed
  };

  static std::string JournalFileName(const std::string& definitionFile);
  // True when the table has a journal with a valid header: a change is under
  // way or was cut short. False for no journal and an invalidated one.
  static bool IsHot(const std::string& definitionFile);

  // Finds and settles the journal of the table. The caller makes sure no
  // other process is changing the table (it holds or has proved write
  // exclusion on the definition file). Throws EViduDoDBError naming the
  // journal and the cause when the journal cannot be read or played back;
  // the journal then stays for a later try.
  static Recovery Recover(const std::string& definitionFile);
  // Reads a journal that a commit kept (Keeping): the stored sizes and
  // bytes its change overwrote. False when it is cut short, fails a checksum
  // or cannot be read.
  static bool ReadKept(const std::string& path, RollbackJournal::Contents* contents);

  // A journal that a commit keeps for an undo of its change.
  struct Kept {
    std::string path;                    // "<definition file><suffix>"
    int64_t size = 0;                    // of the journal file, in bytes
    RollbackJournal::Contents contents;  // what ReadKept reads back from it
  };
  // How a commit keeps its journals: each table's journal, instead of being
  // invalidated, is kept as "<definition file><suffix>". Once every table
  // holds the change durably, and before any journal takes its kept name,
  // `beforeCommitPoint` is handed what the kept journals hold (from memory:
  // nothing is read back), so that the caller can make its own record of
  // the change durable first; when it returns false nothing is kept. Then
  // the journals take their kept names, and only then comes the commit
  // point: after a kill the change is either rolled back (the caller's
  // record does not fit the tables) or committed with its journals kept
  // under their names (the record fits). REQUIRES: `beforeCommitPoint` does
  // not throw.
  struct Keeping {
    std::string suffix;  // empty: nothing is kept
    std::function<bool(const std::vector<Kept>&)> beforeCommitPoint;
  };

  explicit TableJournal(std::string definitionFile = {}) : definitionFile_(std::move(definitionFile)) {}
  ~TableJournal() { Forget(); }
  TableJournal(const TableJournal&) = delete;
  TableJournal& operator=(const TableJournal&) = delete;
  // REQUIRES: nothing enlisted (Forget first when switching tables).
  void SetDefinitionFile(const std::string& definitionFile) { definitionFile_ = definitionFile; }

  // Makes `file` hold its changes until Commit. Files open for reading only
  // and null are ignored. REQUIRES: the file lives beside the definition
  // file and stays open until Forget.
  void Enlist(File* file);
  // Lets go of every enlisted file (before they are closed); they keep
  // holding, and what they hold when closed is dropped. Closes the journal
  // file and removes it unless it is hot.
  void Forget();
  bool HasChanges() const;
  // With synchronous commits (the default) every step is on the disk before
  // the next begins, so a commit survives a power cut as well. Without, the
  // steps keep their order in the system's cache only: a killed process or a
  // full disk still cannot damage the table, a power cut can (as with
  // SQLite's synchronous=OFF); for bulk loads that can be repeated.
  void SetSynchronous(bool on) { synchronous_ = on; }
  bool Synchronous() const { return synchronous_; }

  // Makes the held changes durable as one change (steps 1 to 3). On failure
  // nothing of the change stays: the files are put back (or, when even that
  // fails, the journal stays for the next open), the held changes are
  // dropped, and EViduDoDBError tells which file failed and why ("No space
  // left on device").
  void Commit();
  // Commit, keeping the journal as Keeping says: its rename to the kept
  // name is the commit point.
  void CommitKeeping(const Keeping& keeping);
  // Makes the held changes of every journal durable as one change: after a
  // crash, a kill or a power cut every table is as before or every table as
  // after. On failure as Commit, for all of them. A journal whose files hold
  // nothing takes no part; a single one commits alone. The journals must be
  // synchronous.
  //
  // With a Keeping, each table's journal gets its kept name as a second
  // name (LinkFile) before the commit point, so that no kill after the
  // commit point finds the change without its kept journals; after the
  // commit point the journal's own name goes. Where a file system has no
  // links (or a link fails) nothing is kept, for any table.
  static void CommitTogether(const std::vector<TableJournal*>& journals, const Keeping& keeping = {});
  // Drops the held changes of every enlisted file.
  void Discard();

 private:
  // `super`: the super-journal's path relative to this journal's directory,
  // empty for a commit of this table alone. With `kept`, also fills in what
  // the journal holds, as ReadKept would read it.
  std::vector<uint8_t> BuildJournal(uint32_t salt, const std::string& super = {}, Kept* kept = nullptr);
  // Step 1; on failure the journal is gone (or left torn) and this throws.
  void WriteJournal(const std::vector<uint8_t>& bytes);
  // Step 2: writes the held changes into the files and syncs them; on
  // failure plays the journal back (or leaves it hot), drops the held
  // changes and throws.
  void WriteHeld();
  // Plays back a journal left hot by a failed step 2 (it stays for the next
  // open when even that fails).
  void PutBack();
  // Step 3; falls back to removing the journal when the header cannot be
  // zeroed.
  void Invalidate(bool synchronous);
  // Closes the journal file and removes it.
  void CloseAndRemove(bool synchronous);
  // Gives the journal its kept name `keptPath`; false when that fails (the
  // journal is left as it was).
  bool Keep(const std::string& keptPath);
  // The kept journal of this table's change, without its contents yet.
  Kept KeptJournal(const Keeping& keeping) const;
  // Gives each changed table's journal its kept name as a second name, made
  // durable; false (and no kept name left) when any of that fails.
  static bool LinkKept(const std::vector<TableJournal*>& changed, const std::vector<Kept>& kept);

  std::string definitionFile_;
  std::vector<File*> files_;
  bool synchronous_ = true;
  std::unique_ptr<File> journalFile_;  // open between commits once created
  uint32_t salt_ = 0;                  // of the last commit
  int64_t journalSize_ = 0;            // of the open journal file
};

}  // namespace hf
