// TSearchParser: the filter expressions of the table dataset (Filter with
// Filtered, master links, the Find operations).
//
//   expression = term { "or" term }
//   term       = factor { "and" factor }
//   factor     = "not" factor | "(" expression ")" | condition
//   condition  = field operator [ value ]
//   field      = letters, digits and "_", or any text in "[" "]"
//   operator   = "=" "<>" "<=" ">=" "<" ">" "like" "not like" "is null" "is not null"
//   value      = '...' | "..." | true | false | number with an optional sign
//
// Keywords are matched without case. Unless partial compares are switched
// off (foNoPartialCompare): a quoted value ending in "*" compares as a
// prefix with the "*" dropped, and an empty quoted value after "=" means
// "is null", after "<>" "is not null".
//
// Parse raises hf::Exception with the parser's messages; the parsed tree is
// evaluated as record sets: each condition gives the set of matching record
// numbers (TBitsArray) and "and", "or" and "not" combine them.
//
// Brackets and "not" nest at most kMaxSearchNesting deep ("Expression is
// nested too deeply"), so no text can exhaust the stack.
//
// Not thread-safe; one parser per dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tableengine/edb_key_search.h"

namespace hf {

inline constexpr int kMaxSearchNesting = 256;

// A set of record numbers: one bit per record.
class TBitsArray {
 public:
  explicit TBitsArray(int32_t count = 0, bool value = false);
  int32_t Count() const { return count_; }
  bool Get(int32_t n) const { return (words_[size_t(n) / 64] >> (n % 64)) & 1; }
  void Set(int32_t n, bool on = true);
  void And(const TBitsArray& other);
  void Or(const TBitsArray& other);
  void Not();

 private:
  void ClearTail();
  int32_t count_;
  std::vector<uint64_t> words_;
};

// One condition of a filter expression, as written.
struct TSearchCondition {
  std::string field;
  TEdbSearchOp op = TEdbSearchOp::kEqual;
  bool isNull = false;  // "is null", "is not null" or an empty quoted value
  bool quoted = false;  // the value was a quoted text
  std::string value;    // text of the value ("true" / "false" for the keywords)
  bool prefix = false;  // the quoted value ended in "*" (dropped)
};

class TSearchParser {
 public:
  // Parses `text`. `fieldExists` checks each field name. Raises the
  // parser's messages; the parser is empty afterwards on failure.
  void Parse(const std::string& text, bool noPartialCompare,
             const std::function<bool(const std::string& name)>& fieldExists);
  bool Empty() const { return !root_; }
  void Clear() {
    root_.reset();
    conditions_.clear();
  }
  const std::vector<TSearchCondition>& Conditions() const { return conditions_; }

  // The set of records `count` wide that the expression accepts, given the
  // set of each condition (by its position in Conditions()).
  TBitsArray Evaluate(int32_t count, const std::function<TBitsArray(size_t condition)>& conditionSet) const;
  // Whether one record is accepted, given whether it meets each condition.
  bool Accepts(const std::function<bool(size_t condition)>& meets) const;

 private:
  struct Node {
    enum class Kind { kCondition, kAnd, kOr, kNot } kind = Kind::kCondition;
    size_t condition = 0;
    std::vector<std::unique_ptr<Node>> children;  // and / or: two or more; not: one
  };
  class Scanner;
  std::unique_ptr<Node> ParseExpression(Scanner& s);
  std::unique_ptr<Node> ParseTerm(Scanner& s);
  std::unique_ptr<Node> ParseFactor(Scanner& s);
  std::unique_ptr<Node> ParseCondition(Scanner& s);
  TBitsArray EvaluateNode(const Node& n, int32_t count,
                          const std::function<TBitsArray(size_t)>& conditionSet) const;
  bool AcceptsNode(const Node& n, const std::function<bool(size_t)>& meets) const;

  bool noPartialCompare_ = false;
  int depth_ = 0;  // brackets and "not" being parsed
  const std::function<bool(const std::string&)>* fieldExists_ = nullptr;
  std::unique_ptr<Node> root_;
  std::vector<TSearchCondition> conditions_;
};

}  // namespace hf
