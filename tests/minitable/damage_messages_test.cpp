// What a table says when its files are damaged or cannot be used: each cause
// its own text, naming the file and what is wrong in the engine's words.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "minitable/mini_table.h"
#include "minitable/mtb_errors.h"
#include "platform/file.h"
#include "support/message_of.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::TempDir;

// A table "d.mti" of two records with memos.
class DamageMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTable(name_, test::CheatSchema());
    TmtbIFace t;
    ASSERT_EQ(t.OpenTableFiles(name_, kModeReadWriteDenyWrite, 0), 0);
    test::AppendRow(t, "a", 1, "first memo");
    test::AppendRow(t, "b", 2, "second memo");
  }
  void TearDown() override { SetFileFaultHook(nullptr); }

 public:
  std::string File(const char* extension) const { return ReplaceExtension(name_, extension); }
  std::string OpenMessage() {
    TMiniTable table;
    table.SetTableName(name_);
    return test::MessageOf([&] { table.Open(); });
  }

 protected:
  TempDir dir_;
  std::string name_ = dir_.File("d.mti");
};

struct OpenCase {
  const char* what;
  std::function<void(DamageMessages&)> change;
  std::function<std::string(DamageMessages&)> says;  // the message holds this
  bool suggestsRebuild;
};

const OpenCase kOpenCases[] = {
    {"missing index file", [](DamageMessages& d) { std::filesystem::remove(d.File(".mb1")); },
     [](DamageMessages& d) { return d.File(".mti") + ": " + d.File(".mb1") + " does not exist"; }, false},
    {"missing data file", [](DamageMessages& d) { std::filesystem::remove(d.File(".MTD")); },
     [](DamageMessages& d) { return d.File(".MTD") + " does not exist"; }, false},
    {"truncated blob file",
     [](DamageMessages& d) {
       std::filesystem::resize_file(d.File(".blb"), std::filesystem::file_size(d.File(".blb")) - 10);
     },
     [](DamageMessages& d) {
       return std::string(mtb_text::kBlobAccess) + " - " + d.File(".blb") + ": the file length ";
     },
     true},
    {"read-only definition file", [](DamageMessages& d) { SetReadOnly(d.File(".mti"), true); },
     [](DamageMessages& d) {
       return d.File(".mti") + " cannot be opened (" + FileErrorCause(FileError::kAccessDenied);
     },
     false},
};

class OpenFailures : public DamageMessages, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailures, SayWhatIsWrongWithWhichFile) {
  const OpenCase& c = GetParam();
  c.change(*this);
  const std::string message = OpenMessage();
  EXPECT_NE(message.find(c.says(*this)), std::string::npos) << c.what << ": " << message;
  EXPECT_EQ(message.find("exclusive use"), std::string::npos) << c.what << ": " << message;
  EXPECT_EQ(message.find(mtb_text::kSuggestRebuild) != std::string::npos, c.suggestsRebuild)
      << c.what << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(Causes, OpenFailures, ::testing::ValuesIn(kOpenCases));

// A change whose journal cannot be written (a read-only folder) says so,
// naming the journal; the open itself writes nothing, so it succeeds.
TEST_F(DamageMessages, AChangeThatCannotBeJournaledNamesTheJournal) {
  SetFileFaultHook(
      [](FileChange, const std::string& path) { return path.ends_with("-journal") ? EACCES : 0; });
  TMiniTable table;
  table.SetTableName(name_);
  table.Open();
  const std::string message = test::MessageOf([&] {
    table.Append();
    table.FieldByName("Titel").SetAsString("c");
    table.Post();
  });
  EXPECT_NE(message.find(File(".mti") + "-journal: " + FileErrorCause(FileError::kAccessDenied)),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find(mtb_text::kSuggestRebuild), std::string::npos) << message;
}

// A table another writer holds keeps the text the dataset has always given.
TEST_F(DamageMessages, TableInUseKeepsItsText) {
  TMiniTable holder;
  holder.SetTableName(name_);
  holder.Open();
  EXPECT_EQ(OpenMessage(), name_ + " cannot be opened for exclusive use.");
}

}  // namespace
}  // namespace hf
