/*
 * Groups the held changes of several open tables into one commit, which
 * TableJournal::CommitTogether makes durable. Joining points an engine at the transaction and
 * lists it here; commit and rollback both pass through End, which clears the two sides of that
 * link. A failure in a joined table sets a flag, after which Commit can only drop the changes and
 * throw. The calls run start, join, then commit or rollback, and the same object can be started
 * again afterwards.
 */
#include "minitable/table_transaction.h"

#include <algorithm>

#include "dataset/db_types.h"
#include "minitable/db_engine.h"
#include "minitable/mini_table.h"
#include "minitable/mtb_errors.h"
#include "minitable/table_journal.h"

namespace hf {

namespace {

constexpr const char* kRolledBack =
    "The transaction was rolled back after an error in one of its tables; nothing of it was written";

}  // namespace

TMiniTableTransaction::~TMiniTableTransaction() {
  if (!active_) return;
  try {
    Rollback();
  } catch (...) {
    // A destructor must not throw. Calling End a second time is harmless: with the list already
    // emptied it only resets the flags.
    End();
  }
}

void TMiniTableTransaction::StartTransaction() {
  if (active_) throw EDatabaseError("A transaction is already active");
  active_ = true;
  failed_ = false;
}

void TMiniTableTransaction::Join(TMiniTable& table) {
  if (table.State() != TDataSetState::dsBrowse)
    throw EDatabaseError(table.TableName() + ": only a table open for browsing can join a transaction");
  Add(table.Engine().Engine(), &table);
}

void TMiniTableTransaction::Join(TmtbDBEng& engine) {
  Add(engine, nullptr);
}

void TMiniTableTransaction::Add(TmtbDBEng& engine, TMiniTable* table) {
  if (!active_) throw EDatabaseError("No transaction is active");
  if (!engine.IsOpen() || engine.ReadOnly())
    throw EDatabaseError(engine.DefinitionFileName() +
                         ": only a table open for writing can join a transaction");
  if (engine.Transaction() == this) return;
  if (engine.Transaction())
    throw EDatabaseError(engine.DefinitionFileName() + " belongs to another transaction");
  engine.SetTransaction(this);
  members_.push_back({&engine, table});
}

void TMiniTableTransaction::Remove(TmtbDBEng* engine) {
  auto it =
      std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.engine == engine; });
  if (it == members_.end()) return;
  // An engine that leaves with held changes takes part of the transaction with it, so the
  // remaining tables may no longer commit.
  if (engine->Journal().HasChanges()) failed_ = true;
  members_.erase(it);
}

void TMiniTableTransaction::End() {
  for (Member& m : members_) m.engine->SetTransaction(nullptr);
  members_.clear();
  active_ = false;
  failed_ = false;
}

void TMiniTableTransaction::DropAll() {
  // End empties members_ and detaches the engines, so the loop below walks this copy, and the
  // drops run with no transaction set.
  std::vector<Member> members = members_;
  End();
  for (Member& m : members) {
    if (m.table && (m.table->State() == TDataSetState::dsEdit || m.table->State() == TDataSetState::dsInsert))
      m.table->Cancel();
    m.engine->DropChanges();
    if (m.table && m.table->Active() && m.engine->IsOpen()) m.table->Refresh();
  }
}

void TMiniTableTransaction::Rollback() {
  if (!active_) throw EDatabaseError("No transaction is active");
  DropAll();
}

void TMiniTableTransaction::Commit(const TableJournal::Keeping& keeping) {
  if (!active_) throw EDatabaseError("No transaction is active");
  if (failed_) {
    DropAll();
    throw EViduDoDBError(kRolledBack);
  }
  std::vector<TableJournal*> journals;
  for (Member& m : members_)
    if (m.engine->IsOpen()) journals.push_back(&m.engine->Journal());
  try {
    TableJournal::CommitTogether(journals, keeping);
  } catch (...) {
    DropAll();
    throw;
  }
  End();
}

void TMiniTableTransaction::CommitAndClose(const TableJournal::Keeping& keeping) {
  if (!active_) throw EDatabaseError("No transaction is active");
  // Commit ends the transaction and clears members_, so the closing loop needs its own copy.
  std::vector<Member> members = members_;
  // The closing writes must be made before Commit to share its journals. A failed transaction
  // skips them, since Commit will drop everything and throw.
  if (!failed_) {
    try {
      for (Member& m : members) {
        if (m.table) m.table->CheckBrowseMode();
        if (m.engine->IsOpen()) m.engine->WriteClosingState();
      }
    } catch (...) {
      DropAll();
      throw;
    }
  }
  Commit(keeping);
  for (Member& m : members) {
    if (m.table)
      m.table->Close();
    else
      m.engine->CloseTableFiles();
  }
}

}  // namespace hf
