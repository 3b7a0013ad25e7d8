// TMiniTableTransaction: changes of several tables of the table-file engine
// made durable as one, with the before-or-after rule of a database
// transaction: after a crash, a kill, a power cut or a full disk every table
// of the transaction is as it was before StartTransaction or every table is
// as the commit left it.
//
//   TMiniTableTransaction tx;
//   tx.StartTransaction();
//   tx.Join(cheat);                   // tables open for writing
//   tx.Join(walk);
//   ... Append / Edit / Post on them ...
//   tx.CommitAndClose();              // or Commit(); on an error: Rollback()
//
// While a table belongs to an open transaction its changes stay in memory
// (the files hold them, see File::HoldChanges); readers of the files see the
// state before the transaction. Commit writes them through the tables'
// journals and one super-journal (TableJournal::CommitTogether): one sync per
// file written and the journals' own. A table outside any transaction
// commits each change on its own, as before.
//
// A change that fails inside a transaction (an engine error, a full disk, a
// key violation) drops that table's held changes, so the transaction can
// only be rolled back: Commit then rolls back and throws. Closing a table
// that holds changes of the transaction drops them in the same way.
// Destroying an open transaction rolls it back.
//
// Callers: the transfer into table-file editions; tests. Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "minitable/table_journal.h"

namespace hf {

class TMiniTable;
class TmtbDBEng;

class TMiniTableTransaction {
 public:
  TMiniTableTransaction() = default;
  ~TMiniTableTransaction();
  TMiniTableTransaction(const TMiniTableTransaction&) = delete;
  TMiniTableTransaction& operator=(const TMiniTableTransaction&) = delete;

  // Throws EDatabaseError when a transaction is open already.
  void StartTransaction();
  bool InTransaction() const { return active_; }
  // Makes the table's changes from now on part of the transaction. REQUIRES:
  // InTransaction; the table open for writing, in browse state, in no other
  // transaction. Throws EDatabaseError otherwise.
  void Join(TMiniTable& table);
  void Join(TmtbDBEng& engine);
  // Makes every joined table's changes durable as one and ends the
  // transaction. On failure nothing of it is written, every table is
  // reloaded as it was before, the transaction has ended and the error
  // (naming the file and the cause) is thrown.
  //
  // With a `keeping` each table's journal of the commit is kept (see
  // TableJournal::Keeping), so that the transaction can be undone later.
  void Commit(const TableJournal::Keeping& keeping = {});
  // Commit, with what closing each joined table writes (its status and free
  // chains) in the same commit; then closes the tables.
  void CommitAndClose(const TableJournal::Keeping& keeping = {});
  // Drops every joined table's changes (a pending edit is cancelled) and
  // reloads the tables as they are on disk; ends the transaction.
  void Rollback();

  // Called by TmtbDBEng: a joined table lost its held changes; the
  // transaction can only roll back.
  void MarkFailed() { failed_ = true; }
  // Called by TmtbDBEng when it is destroyed.
  void Remove(TmtbDBEng* engine);

 private:
  struct Member {
    TmtbDBEng* engine;
    TMiniTable* table;  // null when joined as an engine
  };
  void Add(TmtbDBEng& engine, TMiniTable* table);
  void DropAll();
  // Detaches every table; no transaction is open afterwards.
  void End();

  std::vector<Member> members_;
  bool active_ = false;
  bool failed_ = false;
};

}  // namespace hf
