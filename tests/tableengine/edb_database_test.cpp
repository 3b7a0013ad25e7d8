/*
 * Tests sessions, databases and datasets on real files in a temporary directory, from the naming
 * rules up to recovery after a stopped process. A session holds databases, a connected database
 * has a manager, and through that manager the datasets of a table share one data manager;
 * OpenTable and BindDataset walk this path in two ways. Databases are declared before the tables
 * opened on them, so that the tables close first. The last two tests run the appends in a child
 * process, stop it part way, and then open the same file in the parent to compare it with the
 * progress the child noted.
 */
#include "tableengine/edb_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "common/exception.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tableengine/data_manager.h"
#include "tableengine/edb_binding.h"
#include "tableengine/edb_database_manager.h"
#include "tableengine/edb_session.h"
#include "tableengine/record_values.h"
#include "tableengine/tbl_exception.h"

namespace hf {
namespace {

// Opens a table of a connected database for the test, as a dataset would.
class OpenTable {
 public:
  // Gets the table's data manager, registers the client with the database manager, then connects
  // it. A failed connect does not throw for a missing table or wrong password but leaves its code
  // in result, which the test has to check before using the table.
  OpenTable(TEdbDatabase& db, const std::string& name, const std::string& password = "",
            bool inMemory = false) {
    manager_ = aaGetDataManager(name, db.Manager());
    client_.password = password;
    client_.inMemory = inMemory;
    db.Manager()->RegisterDataset(&client_);
    db_ = db.Manager();
    result = manager_->ConnectDataset(&client_);
  }
  // Undoes the constructor in reverse order. The disconnect is left out if the connect failed; the
  // registration and the data manager are given back in either case.
  ~OpenTable() {
    if (result == kTblOpenOk) manager_->DisconnectDataset(&client_);
    db_->UnregisterDataset(&client_);
    aaReleaseDataManager(manager_);
  }
  RIrodEzurArurodo* operator->() { return manager_.get(); }
  int result;

 private:
  std::shared_ptr<RIrodEzurArurodo> manager_;
  // Both managers are given its address, so it must stay alive and in place until the destructor
  // has taken it out again.
  TTableClient client_;
  // Not owned: the database has to stay connected for as long as this object lives.
  TEdbDatabaseManager* db_;
};

// The table password "tp" differs from the container password "pw" that some tests use, so the two
// cannot be mixed up unnoticed.
void CreateCheatTable(TEdbDatabase& db, bool encrypted = false) {
  auto m = aaGetDataManager("cheat", db.Manager());
  m->SetBlobCompression(1);
  m->SetEncrypted(encrypted);
  m->SetPassword(encrypted ? "tp" : "");
  m->CreateTable({{"Titel", TblFieldType::kString, 100}, {"Text", TblFieldType::kMemo}},
                 {{"TitelIdx", "Titel", "", "", ixCaseInsensitive}}, false);
  aaReleaseDataManager(m);
}

// The memo goes in under the number the record is about to get, so WriteBLOBValue must run before
// AddRecord raises RecordCount(). Its text is made from the title, which lets a test work out the
// right memo for any record.
void AppendCheat(RIrodEzurArurodo& t, const std::string& title) {
  auto image = t.NewRecordImage();
  SetFieldValue(t.Layout(), t.Fields(), image.data(), 0, Variant(title));
  t.Layout().SetRowId(image.data(), t.NextRowId());
  t.Layout().SetNull(image.data(), 1, false);
  t.aaAddBLOBRecord();
  std::string memo = "memo of " + title;
  t.WriteBLOBValue(AsBytes(memo), 1, t.RecordCount());
  t.AddRecord(image.data(), 1);
}

std::string TitleAt(RIrodEzurArurodo& t, int32_t recNo) {
  auto r = t.GetRecord(recNo);
  return GetFieldValue(t.Layout(), t.Fields(), r.data(), 0).AsString();
}

// What the container itself reports about a file the database refused to
// open after a process was stopped in the middle of its work.
std::string ContainerReport(const std::string& file) {
  try {
    // The password is the one both process tests give their container. The outcome is returned as
    // text either way, to be added to a failure message.
    TCfsContainer probe({.fileName = file, .mode = 0x40, .password = "pw"});
    return "the container opens read-only";
  } catch (const Exception& c) {
    return c.Message();
  }
}

TEST(TEdbSession, DefaultSessionAndNameRules) {
  EXPECT_EQ(DefaultSession().SessionName(), "Default");
  EXPECT_TRUE(DefaultSession().IsDefault());
  TEdbSession other(nullptr, "Session1");
  try {
    // Differs from the existing name "Default" only in case, and still counts as a duplicate.
    other.SetSessionName("DEFAULT");
    FAIL();
  } catch (const ETblException& e) {
    EXPECT_EQ(e.NativeCode(), 1075);
    EXPECT_EQ(e.Message(), "Session1: Duplicate session name 'DEFAULT' - Native error: 01075");
  }
  EXPECT_THROW(other.SetActive(true), ETblException);  // 1076: no name
  other.SetSessionName("Mine");
  other.SetActive(true);
  // Activating another session leaves the default session active too.
  EXPECT_TRUE(DefaultSession().Active());
  try {
    // An active session cannot be renamed; the code for that is 1073.
    other.SetSessionName("Other");
    FAIL();
  } catch (const ETblException& e) {
    EXPECT_EQ(e.NativeCode(), 1073);
  }
  other.SetActive(false);

  // Only its address matters: it makes the two sessions below belong to the same owner.
  int owner = 0;
  TEdbSession a(&owner, "SessA");
  a.SetAutoSessionName(true);
  EXPECT_EQ(a.SessionName().substr(0, 6), "SessA_");
  try {
    // With automatic naming on, a name set by hand is refused with 1074.
    a.SetSessionName("x");
    FAIL();
  } catch (const ETblException& e) {
    EXPECT_EQ(e.NativeCode(), 1074);
  }
  TEdbSession b(&owner, "SessB");
  try {
    // A second session of the same owner may not use automatic names, which gives 1079.
    b.SetAutoSessionName(true);
    FAIL();
  } catch (const ETblException& e) {
    EXPECT_EQ(e.NativeCode(), 1079);
  }
}

TEST(TEdbDatabase, ContainerCreatedOnOpenAndWrongPassword) {
  test::TempDir dir;
  std::string file = dir.File("hintforge.edb");
  {
    TEdbDatabase db;
    EXPECT_THROW(db.SetConnected(true), ETblException);  // 1081: no name
    db.SetDatabaseName("hintforge");
    db.SetDatabaseFileName(file);
    db.SetPassword("580317264");
    db.SetConnected(true);  // creates the container
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(db.Encrypted());
    try {
      // The database name is fixed while connected, just as a session's name is while active.
      db.SetDatabaseName("x");
      FAIL();
    } catch (const ETblException& e) {
      EXPECT_EQ(e.NativeCode(), 1080);
    }
  }
  // The first database is gone by now, so this one has to open the file anew and check its
  // password.
  TEdbDatabase wrong;
  wrong.SetDatabaseName("hintforge");
  wrong.SetDatabaseFileName(file);
  wrong.SetPassword("111111111");
  try {
    wrong.SetConnected(true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TEdbDatabase.Open - Invalid password or corrupted database file.");
  }
  EXPECT_FALSE(wrong.Connected());
  // The failed connect has still found out that the file is encrypted.
  EXPECT_TRUE(wrong.Encrypted());
}

// The file decides, not the names: two databases with different names in different sessions get
// the same manager. A third one that wants the file in memory does not fit the mode in use and is
// refused.
TEST(TEdbDatabase, SessionsShareOneManagerPerFile) {
  test::TempDir dir;
  std::string file = dir.File("db.edb");
  TEdbSession s2(nullptr, "S2");
  s2.SetSessionName("Second");
  TEdbDatabase a, b;
  a.SetDatabaseName("one");
  a.SetDatabaseFileName(file);
  b.SetDatabaseName("two");
  b.SetDatabaseFileName(file);
  b.SetSessionName("Second");
  a.SetConnected(true);
  b.SetConnected(true);
  EXPECT_EQ(a.Manager(), b.Manager());
  TEdbDatabase c;
  c.SetDatabaseName("three");
  c.SetDatabaseFileName(file);
  c.SetInMemory(true);
  EXPECT_THROW(c.SetConnected(true), Exception);
  b.SetConnected(false);
  a.SetConnected(false);
}

TEST(TEdbSession, MemoryDatabaseForADatasetWithoutComponent) {
  TEdbSession session(nullptr, "MemSession");
  session.SetSessionName("Mem");
  // Without kept connections, closing the last use also removes the database that the session made
  // for itself.
  session.SetKeepConnections(false);
  TEdbDatabase* db = session.OpenDatabase("MEMORY", "", nullptr);
  ASSERT_TRUE(db->Connected());
  EXPECT_TRUE(db->Temporary());
  EXPECT_TRUE(db->InMemory());
  CreateCheatTable(*db);
  {
    // The inner scope ends the dataset before CloseDatabase, which destroys the database the
    // dataset works on.
    OpenTable t(*db, "cheat");
    ASSERT_EQ(t.result, kTblOpenOk) << t->LastError();
    AppendCheat(*t.operator->(), "in memory");
    EXPECT_EQ(TitleAt(*t.operator->(), 0), "in memory");
  }
  ASSERT_EQ(session.Databases().size(), 1u);
  session.CloseDatabase(db);  // the last use: the temporary component goes
  EXPECT_TRUE(session.Databases().empty());
}

// A dataset in memory works on a copy of the table; SaveTable writes it back.
TEST(TEdbDatabase, InMemoryTableCopyAndSave) {
  test::TempDir dir;
  TEdbDatabase db;
  db.SetDatabaseName("db");
  db.SetDatabaseFileName(dir.File("db.edb"));
  db.SetConnected(true);
  CreateCheatTable(db);
  {
    // Each step has a scope of its own, because a table cannot be open in memory and in another
    // mode at the same time.
    OpenTable t(db, "cheat", "", true);
    ASSERT_EQ(t.result, kTblOpenOk) << t->LastError();
    AppendCheat(*t.operator->(), "kept in memory only");
  }
  {
    OpenTable t(db, "cheat");
    ASSERT_EQ(t.result, kTblOpenOk);
    // The append above went only to the copy in memory, so the table in the file is still empty.
    EXPECT_EQ(t->RecordCount(), 0);
  }
  {
    OpenTable t(db, "cheat", "", true);
    ASSERT_EQ(t.result, kTblOpenOk);
    EXPECT_EQ(t->RecordCount(), 1);  // the memory copy lives on while the database is open
    AppendCheat(*t.operator->(), "saved");
    t->SaveTable();
  }
  OpenTable t(db, "cheat");
  ASSERT_EQ(t.result, kTblOpenOk);
  // SaveTable wrote the whole copy: the record from the first scope and the one just added, which
  // is record 1.
  ASSERT_EQ(t->RecordCount(), 2);
  EXPECT_EQ(TitleAt(*t.operator->(), 1), "saved");
}

// Binds a dataset by names alone. The session is found by its name and makes a temporary database
// for the file, which later bindings share and the last unbind removes.
TEST(TEdbDatasetBinding, DatasetWithoutDatabaseComponent) {
  test::TempDir dir;
  std::string file = dir.File("bound.edb");
  TEdbSession session(nullptr, "BindSession");
  session.SetSessionName("Bind");
  session.SetKeepConnections(false);
  {
    TEdbDatabase db;
    db.SetDatabaseName("bound");
    db.SetDatabaseFileName(file);
    db.SetConnected(true);
    CreateCheatTable(db);
  }
  TTableClient client;
  TEdbDatasetBinding b = BindDataset(client, "cheat", nullptr, "Bind", "bound", file, nullptr);
  ASSERT_EQ(b.result, kTblOpenOk) << (b.table ? b.table->LastError() : "");
  EXPECT_TRUE(b.database->Temporary());
  AppendCheat(*b.table, "bound title");
  TTableClient second;
  // The table name is given in capitals and must still lead to the same data manager.
  TEdbDatasetBinding b2 = BindDataset(second, "CHEAT", nullptr, "Bind", "bound", file, nullptr);
  ASSERT_EQ(b2.result, kTblOpenOk);
  EXPECT_EQ(b2.table, b.table);  // one data manager per open table
  EXPECT_EQ(b2.database, b.database);
  UnbindDataset(b2, second);
  UnbindDataset(b, client);
  EXPECT_TRUE(session.Databases().empty());  // the session does not keep connections

  TTableClient missing;
  // No UnbindDataset follows: a binding that fails to find its table must clean up the temporary
  // database itself.
  TEdbDatasetBinding none = BindDataset(missing, "nope", nullptr, "Bind", "bound", file, nullptr);
  EXPECT_EQ(none.result, kTblOpenMissing);
  EXPECT_TRUE(session.Databases().empty());
  // An unknown session is an exception, unlike a missing table, which is a result code.
  EXPECT_THROW(BindDataset(missing, "cheat", nullptr, "NoSuchSession", "bound", file, nullptr),
               ETblException);
}

class StoreKinds : public ::testing::TestWithParam<bool> {};

// A table created, filled, closed and reopened in a container and in a
// directory; its index order survives, also when the .idx is made stale.
TEST_P(StoreKinds, TableRoundTrip) {
  test::TempDir dir;
  // True runs the test in a container file, false in a plain directory.
  bool container = GetParam();
  auto connect = [&](TEdbDatabase& db) {
    if (container) {
      db.SetDatabaseName("db");
      db.SetDatabaseFileName(dir.File("db.edb"));
      db.SetPassword("pw");
    } else {
      // For a directory, the database name itself is the path; no file name or password is set.
      db.SetDatabaseName(dir.Path());
    }
    db.SetConnected(true);
  };
  {
    TEdbDatabase db;
    connect(db);
    CreateCheatTable(db, true);
    OpenTable t(db, "cheat", "tp");
    ASSERT_EQ(t.result, kTblOpenOk) << t->LastError();
    // When this scope ends the table closes first and then the database, so all that follows is
    // read back from disk.
    for (const char* title : {"Zelda", "asterix", "Mario", "doom"}) AppendCheat(*t.operator->(), title);
  }
  if (!container) {
    EXPECT_TRUE(FileExists(dir.File("cheat.dat")));
    EXPECT_TRUE(FileExists(dir.File("cheat.bdf")));
  }
  TEdbDatabase db;
  connect(db);
  {
    OpenTable wrong(db, "cheat", "nope");
    EXPECT_EQ(wrong.result, kTblOpenBadPassword);
  }
  OpenTable t(db, "cheat", "tp");
  ASSERT_EQ(t.result, kTblOpenOk) << t->LastError();
  std::vector<std::string> titles;
  // Reads the index without sorting it first, so the order has to be right as soon as the table is
  // open. Ignoring case puts "doom" before "Mario"; plain byte order would put both capitals
  // first.
  for (int32_t n : t->Indexes().Array(1)) titles.push_back(TitleAt(*t.operator->(), n));
  EXPECT_EQ(titles, (std::vector<std::string>{"asterix", "doom", "Mario", "Zelda"}));
  // Titles went in as Zelda 0, asterix 1, Mario 2, doom 3, so record 2 must have Mario's memo.
  auto memo = t->ReadBLOBValue(1, 2);
  EXPECT_EQ(std::string(memo.begin(), memo.end()), "memo of Mario");
}

INSTANTIATE_TEST_SUITE_P(ContainerAndDirectory, StoreKinds, ::testing::Values(true, false));

// The process stops before the n-th change of the container file, for every
// n a run of appends makes: whichever call the stop falls before, the
// database opens and holds every record flushed before it.
TEST(TEdbDatabase, StopBeforeEveryWriteOfAppends) {
  test::TempDir dir;
  std::string file = dir.File("stop.edb");
  std::string progress = dir.File("flushed");
  // The child adds records 12 to 35 and flushes after 18, 24, 30 and 36 records.
  constexpr int kBase = 12, kRun = 24, kFlushEvery = 6;
  // An exit code of its own, to tell the planned stop from a normal end (0) and a failed open (3).
  constexpr int kStopped = 42;
  {
    TEdbDatabase db;
    db.SetDatabaseName("stop");
    db.SetDatabaseFileName(file);
    db.SetPassword("pw");
    db.SetConnected(true);
    CreateCheatTable(db);
    OpenTable t(db, "cheat");
    ASSERT_EQ(t.result, kTblOpenOk);
    for (int i = 0; i < kBase; ++i) AppendCheat(*t.operator->(), "title " + std::to_string(i));
  }
  // Read after the database has closed, so each round starts from a complete container with twelve
  // records.
  std::string base = test::ReadFileBytes(file);
  // Has no upper limit: the loop ends with the first n that is larger than the number of changes
  // the child makes.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("stopped before change " + std::to_string(n));
    test::WriteFileBytes(file, base);
    // Otherwise a count left by the round before could claim more records than this child has
    // flushed.
    std::remove(progress.c_str());
    test::ChildProcess child([&] {
      // Static because the hook captures nothing and still has to count. It is set in the child,
      // so each round starts with its own n.
      static int left;
      left = n;
      SetFileFaultHook([](FileChange change, const std::string&) {
        // Only writes and size changes are counted. _exit runs no destructors, so the stopped
        // child cannot tidy up or write anything more.
        if ((change == FileChange::kWrite || change == FileChange::kSetSize) && --left == 0) _exit(kStopped);
        return 0;
      });
      TEdbDatabase db;
      db.SetDatabaseName("stop");
      db.SetDatabaseFileName(file);
      db.SetPassword("pw");
      db.SetConnected(true);
      OpenTable t(db, "cheat");
      if (t.result != kTblOpenOk) return 3;
      for (int i = kBase; i < kBase + kRun; ++i) {
        AppendCheat(*t.operator->(), "title " + std::to_string(i));
        if ((i + 1) % kFlushEvery == 0) {
          t->FlushBuffers();
          // Noted after the flush, so the number never promises more than was flushed. The stream
          // closes at the end of the statement, before the rename.
          std::ofstream(progress + ".new", std::ios::trunc) << (i + 1);
          std::rename((progress + ".new").c_str(), progress.c_str());
        }
      }
      return 0;
    });
    int code = child.Wait();
    ASSERT_TRUE(code == 0 || code == kStopped) << code;
    // Stays at 12 if the child stopped before its first note: without the file the stream does not
    // open and the variable is left alone.
    int flushed = kBase;
    std::ifstream(progress) >> flushed;

    TEdbDatabase db;
    db.SetDatabaseName("stop");
    db.SetDatabaseFileName(file);
    db.SetPassword("pw");
    try {
      // This is where the container has to cope with the interrupted work; if it cannot, the
      // message includes what the container itself reports.
      db.SetConnected(true);
    } catch (const Exception& e) {
      FAIL() << e.Message() << " / " << ContainerReport(file);
    }
    OpenTable t(db, "cheat");
    ASSERT_EQ(t.result, kTblOpenOk) << t->LastError();
    // Records added after the last noted flush may have survived as well, so the count is a lower
    // bound.
    ASSERT_GE(t->RecordCount(), flushed);
    for (int i = 0; i < flushed; ++i) ASSERT_EQ(TitleAt(*t.operator->(), i), "title " + std::to_string(i));
    auto memo = t->ReadBLOBValue(1, flushed - 1);
    ASSERT_EQ(std::string(memo.begin(), memo.end()), "memo of title " + std::to_string(flushed - 1));
    if (code == 0) {
      EXPECT_EQ(t->RecordCount(), kBase + kRun);
      // The run grew the container, so the stops covered its growth too.
      EXPECT_GT(FileSize(file), int64_t(base.size()));
      break;
    }
  }
}

// Killing the process in the middle of a run of appends: the table opens
// afterwards and holds every record flushed before the kill.
TEST(TEdbDatabase, KillInTheMiddleOfAppends) {
  test::TempDir dir;
  std::string file = dir.File("kill.edb");
  std::string progress = dir.File("flushed");
  {
    TEdbDatabase db;
    db.SetDatabaseName("kill");
    db.SetDatabaseFileName(file);
    db.SetPassword("pw");
    db.SetConnected(true);
    CreateCheatTable(db);
  }
  test::Signal ready;
  test::ChildProcess child([&] {
    TEdbDatabase db;
    // The file is closed in the parent at this point, so the child is the only process that has it
    // open.
    db.SetDatabaseName("kill");
    db.SetDatabaseFileName(file);
    db.SetPassword("pw");
    db.SetConnected(true);
    OpenTable t(db, "cheat");
    if (t.result != kTblOpenOk) {
      std::fprintf(stderr, "child: %s\n", t->LastError().c_str());
      return 3;
    }
    // Runs until it is killed. Flushes come after 25, 50, 75 records and so on.
    for (int i = 0;; ++i) {
      AppendCheat(*t.operator->(), "title " + std::to_string(i));
      if (i % 25 == 24) {
        t->FlushBuffers();
        // Written aside and renamed, so a kill never leaves it half written.
        std::ofstream(progress + ".new", std::ios::trunc) << (i + 1);
        std::rename((progress + ".new").c_str(), progress.c_str());
        // The 200th record has been flushed and noted by now, so the parent can count on at least
        // 200.
        if (i == 199) ready.Notify();
      }
    }
  });
  ASSERT_TRUE(ready.Await(60000));
  // Gives the child time to go on appending, so the kill does not always land right behind the
  // flush that sent the signal.
  SleepMilliseconds(30);
  child.Kill(SIGKILL);
  // The exit code shows that the child died from the signal and had not ended earlier by itself.
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  int flushed = 0;
  std::ifstream(progress) >> flushed;
  ASSERT_GE(flushed, 200);

  TEdbDatabase db;
  db.SetDatabaseName("kill");
  db.SetDatabaseFileName(file);
  db.SetPassword("pw");
  try {
    db.SetConnected(true);
  } catch (const Exception& e) {
    FAIL() << e.Message() << " / " << ContainerReport(file);
  }
  OpenTable t(db, "cheat");
  ASSERT_EQ(t.result, kTblOpenOk) << t->LastError();
  ASSERT_GE(t->RecordCount(), flushed);
  for (int i = 0; i < flushed; ++i) ASSERT_EQ(TitleAt(*t.operator->(), i), "title " + std::to_string(i));
  // The last flushed record is the one nearest to the interruption, so its memo is the one
  // checked.
  auto memo = t->ReadBLOBValue(1, flushed - 1);
  EXPECT_EQ(std::string(memo.begin(), memo.end()), "memo of title " + std::to_string(flushed - 1));
}

}  // namespace
}  // namespace hf
