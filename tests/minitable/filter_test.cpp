// Filter expressions: parser errors, the FilterOptions table, and filtered
// navigation of the engine driven by an expression.
#include <gtest/gtest.h>

#include "minitable/filter_expression.h"
#include "minitable/mtb_errors.h"
#include "support/temp_dir.h"
#include "table_helpers.h"

namespace hf {
namespace {

using test::AppendRow;
using test::CurStr;
using test::TempDir;
using test::Walk;

// Tests filter expressions from the parser up to navigation over a small fixed table. SetUp stores
// titles with rising numbers plus one record whose title is null, and the expected lists in the
// tests depend on exactly these rows. Error only activates an expression and returns the message,
// while Passing also connects it to the engine and walks the table. The engine hands each record
// image to a callback, which gives it to the field reader and then evaluates the expression.
// Callbacks, active flags and the filtering switch are separate steps, and the switch must come
// last.
class Filters : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("f.mti");
    CreateTable(name_, test::CheatSchema(4.0));
    ASSERT_EQ(t_.OpenTableFiles(name_, 0x22, 0), 0);
    int nr = 1;
    // The numbers follow the list, not the sort order: abc 1, ABX 2, ab 3, Abby 4, b 5, xab 6. The
    // null title below gets 0.
    for (const char* s : {"abc", "ABX", "ab", "Abby", "b", "xab"}) AppendRow(t_, s, nr++);
    test::Image nul(t_);  // one record with a null title
    nul.Null(0).Int(3, 0);
    t_.PutCurrentImage(nul.Data());
    t_.Append();
  }
  // Titles that pass `filter` with the given options, in primary order.
  std::vector<std::string> Passing(const std::string& filter, bool ci, bool noPartial) {
    TImageFilterFields fields(t_.Engine(), nullptr);
    TExprFilter expr;
    expr.Activate(true, filter, TExprFilter::FlagsFor(ci, noPartial), fields);
    t_.SetFilterCallbacks(
        [&](const uint8_t* image) {
          // Evaluate reads its values through fields, so the image has to be set first or the
          // expression would judge the previous record.
          fields.SetImage(image);
          return expr.Evaluate(fields);
        },
        nullptr);
    t_.SetActiveFilters(false, true);
    t_.SetFiltering(true);
    std::vector<std::string> out = Walk(t_);
    // The callback refers to the local fields and expr, so filtering has to be off before they go
    // out of scope.
    t_.SetFiltering(false);
    return out;
  }
  // Returns an empty string when the expression is accepted. No record is evaluated, so every
  // message comes from parsing or preparing the expression.
  std::string Error(const std::string& filter) {
    TImageFilterFields fields(t_.Engine(), nullptr);
    TExprFilter expr;
    try {
      expr.Activate(true, filter, TExprFilter::FlagsFor(false, false), fields);
    } catch (const EMTBError& e) {
      return e.Message();
    }
    return "";
  }
  TempDir dir_;
  std::string name_;
  TmtbIFace t_;
};

TEST_F(Filters, ParserAndPreparationErrors) {
  // The accepted cases mark the borders of the rejected ones: a doubled quote stands for one quote
  // inside a string, NULL may be compared with = and <>, field names ignore case, and Nr takes -2
  // but not -2.0e0. A comparison needs the field on its left, and a field or constant alone is not
  // a condition.
  struct Case {
    const char* filter;
    const char* message;
  } cases[] = {
      {"Titel = 'ab", "Unterminated string constant"},
      {"[Titel = 'ab'", "Unterminated field name"},
      {"Titel # 'ab'", "Invalid filter expression character: '#'"},
      {"Titel = 'ab' AND", "Expression expected but nothing found"},
      {"Titel = )", "Expression expected but ')' found"},
      {"(Titel = 'ab'", "')' expected but nothing found"},
      {"Titel = 'ab' 'cd'", "Filter expression incorrectly terminated"},
      {"'ab' = Titel", "Error in filter expression evaluation"},
      {"True", "Error in filter expression evaluation"},
      {"NOT Titel", "Error in filter expression evaluation"},
      {"Titel > NULL", "Filter expression error. <> operators not valid for null comparisons"},
      {"Nr = 'x1'", "x1 is not a valid data value"},
      {"Titel = 'it''s'", ""},
      {"[Titel] <> NULL or nr >= -2.0e0", "-2.0e0 is not a valid data value"},
      {"[Titel] <> NULL or nr >= -2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.filter), c.message) << c.filter;
}

// Nesting is bounded before it can exhaust the stack: by parentheses, and by
// chains of AND and OR, which grow the tree one level per operator.
TEST_F(Filters, NestingIsBounded) {
  // nested(2) gives "((Nr = 1))", so the argument is the exact number of open parentheses at the
  // deepest point.
  auto nested = [](int levels) {
    return std::string(size_t(levels), '(') + "Nr = 1" + std::string(size_t(levels), ')');
  };
  // chain(3) gives "Nr = 1 OR Nr = 1 OR Nr = 1": one operator fewer than terms and no parentheses
  // at all.
  auto chain = [](int terms) {
    std::string f = "Nr = 1";
    for (int i = 1; i < terms; ++i) f += " OR Nr = 1";
    return f;
  };
  const std::string tooDeep = "Filter expression nested too deeply (more than 1000 levels)";
  EXPECT_EQ(Error(nested(kMaxFilterDepth)), "");
  EXPECT_EQ(Error(nested(kMaxFilterDepth + 1)), tooDeep);
  EXPECT_EQ(Error(nested(20000)), tooDeep);
  // Nothing follows the parentheses, yet the depth is what gets reported, so the limit is applied
  // on the way down and not after a complete parse.
  EXPECT_EQ(Error(std::string(200000, '(')), tooDeep);
  EXPECT_EQ(Error(chain(kMaxFilterDepth - 1)), "");
  EXPECT_EQ(Error(chain(100000)), tooDeep);
  // An expression at the limit must also evaluate, not just parse. Nr = 1 lets abc through and the
  // added OR lets b through.
  EXPECT_EQ(Passing(nested(kMaxFilterDepth) + " OR Titel = 'b'", false, false),
            (std::vector<std::string>{"abc", "b"}));
}

TEST_F(Filters, FilterOptionsDecidePartialAndCase) {
  using V = std::vector<std::string>;
  // A null title is not equal to anything but NULL; "ab*" is a prefix only
  // while partial compare is allowed.
  EXPECT_EQ(Passing("Titel = 'ab*'", false, false), (V{"ab", "abc"}));
  EXPECT_EQ(Passing("Titel = 'ab*'", true, false), (V{"ABX", "Abby", "ab", "abc"}));
  EXPECT_EQ(Passing("Titel = 'ab*'", false, true), V{});
  // With both options set, 'ab*' still selects "ab", but neither the longer "abc" nor "ABX".
  EXPECT_EQ(Passing("Titel = 'ab*'", true, true), (V{"ab"}));
  EXPECT_EQ(Passing("Titel = 'AB'", true, false), (V{"ab"}));
  EXPECT_EQ(Passing("Titel = 'AB'", false, false), V{});
  EXPECT_EQ(Passing("Titel = NULL", false, false), (V{"<null>"}));
  EXPECT_EQ(Passing("Nr >= 2 AND Nr <= 4 OR Titel = 'xab'", false, false), (V{"ABX", "Abby", "ab", "xab"}));
  // NOT covers the whole comparison. Nr runs from 0 to 6 here, so only xab with 6 is left.
  EXPECT_EQ(Passing("NOT Nr < 6", false, false), (V{"xab"}));
}

TEST_F(Filters, FilteredNavigationCountsAndChanges) {
  TImageFilterFields fields(t_.Engine(), nullptr);
  TExprFilter expr;
  expr.Activate(true, "Nr > 2", TExprFilter::FlagsFor(false, false), fields);
  t_.SetFilterCallbacks(
      [&](const uint8_t* image) {
        fields.SetImage(image);
        return expr.Evaluate(fields);
      },
      nullptr);
  // Registering a callback does not make it active; SetActiveFilters has to name it before
  // filtering can be switched on.
  EXPECT_THROW(t_.SetFiltering(true), EViduDoDBError) << "no filter active";
  t_.SetActiveFilters(false, true);
  t_.SetFiltering(true);
  // Nr above 2 holds for ab, Abby, b and xab. The count covers passing records, not all seven.
  EXPECT_EQ(t_.RecordCount(), 4);
  t_.First();
  EXPECT_TRUE(t_.Found());
  EXPECT_EQ(CurStr(t_, 0), "Abby") << "primary order is by bytes: Abby < ab < b < xab";
  t_.Last();
  EXPECT_EQ(CurStr(t_, 0), "xab");
  t_.Prior();
  EXPECT_EQ(CurStr(t_, 0), "b");
  // An appended record that fails the filter leaves the cursor on a passing one.
  AppendRow(t_, "aaa", 1);
  EXPECT_EQ(t_.RecordCount(), 4);
  AppendRow(t_, "aab", 9);
  EXPECT_EQ(CurStr(t_, 0), "aab");
  EXPECT_EQ(t_.RecordCount(), 5);
  // Locate honours the filter.
  test::Image key(t_);
  key.Str(0, "abc");
  std::vector<int> f{0};
  EXPECT_FALSE(t_.LocateByFields(f, key.Data(), true, false, 0, 0)) << "abc has Nr 1";
  // An OnFilterRecord callback narrows further.
  t_.SetFilterCallbacks(
      [&](const uint8_t* image) {
        fields.SetImage(image);
        return expr.Evaluate(fields);
      },
      [&](const uint8_t* image) { return test::StrOf(t_, image, 0) != "b"; });
  t_.SetFiltering(false);
  // The first flag stands for the record callback, the second for the expression. With both on, a
  // record must pass both, so b drops out although its Nr is 5.
  t_.SetActiveFilters(true, true);
  t_.SetFiltering(true);
  EXPECT_EQ(Walk(t_), (std::vector<std::string>{"Abby", "aab", "ab", "xab"}));
  t_.SetFiltering(false);
  // Without the filter all rows count again: seven from SetUp and the two appended here.
  EXPECT_EQ(t_.RecordCount(), 9);
}

}  // namespace
}  // namespace hf
