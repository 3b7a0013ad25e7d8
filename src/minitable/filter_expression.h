// Filter expressions of a table: TExprParser turns the Filter text into a tree
// of TExprNode, TExprFilter prepares the tree against the dataset's fields
// (constants converted to the field types once) and evaluates it per record.
// The dataset component owns one TExprFilter and calls it from the engine's
// expression callback (TFilterList); tools and tests can drive it over a
// record image with TImageFilterFields. Not thread-safe.
//
// Grammar (keywords OR, AND, NOT, NULL, True, False compared ignoring case):
//   expression  = conjunction { "OR" conjunction }
//   conjunction = negation { "AND" negation }
//   negation    = "NOT" relation | relation
//   relation    = operand [ ("=" | "<>" | "<" | "<=" | ">" | ">=") operand ]
//   operand     = NULL | True | False | name | "[" name "]" | 'text' | number
//                 | "(" expression ")"
// A relation needs a field on the left and a constant on the right; AND, OR
// and NOT combine relations. Parentheses nest and the tree grows at most
// kMaxFilterDepth levels deep, so that parsing, preparing, evaluating and
// freeing a tree never run out of stack. Errors are raised as EMTBError with the texts of
// the system ("Unterminated string constant", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/variant.h"

namespace hf {

class TmtbDBEng;

enum class TExprKind { kField = 0, kConstant = 1, kOperator = 2 };

enum TExprOp : int {
  kOpNone = 0,
  kOpAnd = 1,
  kOpOr,
  kOpNot,
  kOpLess,
  kOpLessEqual,
  kOpEqual,
  kOpGreaterEqual,
  kOpGreater,
  kOpNotEqual
};

struct TExprNode {
  TExprKind kind = TExprKind::kConstant;
  int op = kOpNone;
  Variant value;           // field name, or the constant
  int partialLength = -1;  // -1 none, -2 whole text ignoring case, >= 0 that many characters
  int depth = 1;           // levels of the tree from this node down
  std::unique_ptr<TExprNode> left;
  std::unique_ptr<TExprNode> right;
};

inline constexpr int kMaxFilterDepth = 1000;

class TExprParser {
 public:
  std::unique_ptr<TExprNode> Parse(const std::string& text);

 private:
  enum class Tok { kEnd, kName, kField, kString, kNumber, kOpen, kClose, kRelation };
  void NextToken();
  std::string Shown() const;
  bool IsKeyword(const char* word) const;
  std::unique_ptr<TExprNode> Expression();
  std::unique_ptr<TExprNode> Conjunction();
  std::unique_ptr<TExprNode> Negation();
  std::unique_ptr<TExprNode> Relation();
  std::unique_ptr<TExprNode> Operand();

  std::string text_;
  size_t pos_ = 0;
  int nesting_ = 0;  // open parentheses around the current token
  Tok tok_ = Tok::kEnd;
  std::string value_;  // name, string or number text, relation symbol
  std::string raw_;    // the token as written
};

// What the filter needs from the dataset: fields by name and their values for
// the record being filtered.
enum class FilterFieldType { kString, kInteger, kBoolean, kFloat, kDateTime, kOther };

struct FilterField {
  int id = -1;
  bool isData = true;
  FilterFieldType type = FilterFieldType::kOther;
  std::string name;
};

class TFilterFieldSource {
 public:
  virtual ~TFilterFieldSource() = default;
  // Throws when there is no such field.
  virtual FilterField FindField(const std::string& name) = 0;
  // The value of the record being filtered; null for a null field.
  virtual Variant FieldValue(int id) = 0;
};

class TExprFilter {
 public:
  // Comparison flags from FilterOptions.
  static constexpr int kIgnoreCase = 1;
  static constexpr int kPartialAllowed = 2;
  static int FlagsFor(bool caseInsensitive, bool noPartialCompare) {
    return (caseInsensitive ? kIgnoreCase : 0) | (noPartialCompare ? 0 : kPartialAllowed);
  }

  // On: deactivate first; with a non-empty filter, parse and prepare it and
  // become active. Off: drop the tree. Raises the parser and preparation errors.
  void Activate(bool on, const std::string& filter, int flags, TFilterFieldSource& fields);
  bool Active() const { return active_; }
  // True when inactive; otherwise the tree's value for the current record.
  bool Evaluate(TFilterFieldSource& fields) const;

 private:
  enum class Entry { kField, kConstant, kResult };
  Entry Prepare(TExprNode& node, TFilterFieldSource& fields);
  Variant Eval(const TExprNode& node, TFilterFieldSource& fields) const;

  std::unique_ptr<TExprNode> tree_;
  bool active_ = false;
  int flags_ = 0;
};

// Fields of an open table over one record image, named as in the table
// (compared ignoring the case of a to z).
class TImageFilterFields : public TFilterFieldSource {
 public:
  TImageFilterFields(const TmtbDBEng& engine, const uint8_t* image) : engine_(engine), image_(image) {}
  void SetImage(const uint8_t* image) { image_ = image; }
  FilterField FindField(const std::string& name) override;
  Variant FieldValue(int id) override;

 private:
  const TmtbDBEng& engine_;
  const uint8_t* image_;
};

}  // namespace hf
