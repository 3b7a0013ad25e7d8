/*
 * Turns a filter text into a tree and decides with it, record by record, whether a record passes.
 * TExprParser reads one token ahead and builds the tree by recursive descent.
 * TExprFilter::Activate then has Prepare check the tree and convert its constants to the types of
 * the fields they are compared with; this has to succeed before Evaluate applies the filter, as an
 * inactive one passes everything. Field lookups go through FindField and FieldValue, which
 * TImageFilterFields answers from a raw record image and the engine's table definition.
 */
#include "minitable/filter_expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "common/byte_order.h"
#include "common/date_time.h"
#include "common/real48.h"
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

namespace {

[[noreturn]] void Fail(const std::string& text) {
  throw EMTBError(text);
}

const char* kEvalError = "Error in filter expression evaluation";

bool NameStart(uint8_t c) {
  return std::isalpha(c) || c == '_' || (c >= 0x81 && c <= 0xFE);
}
bool NamePart(uint8_t c) {
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

bool IsNumeric(const Variant& v) {
  switch (v.Type()) {
    case VarType::kInteger:
    case VarType::kInt64:
    case VarType::kFloat:
    case VarType::kBoolean:
    case VarType::kDateTime:
      return true;
    default:
      return false;
  }
}

// The variant comparison: numbers numerically, texts byte by byte; nullopt
// when either side is null (null is neither smaller nor greater).
std::optional<int> CompareVariants(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return std::nullopt;
  if (IsNumeric(a) && IsNumeric(b)) {
    double x = a.AsFloat(), y = b.AsFloat();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // A number against a text is compared as numbers if the text converts, so 10 is greater than
  // "9"; otherwise both are compared as text, where "10" would come before "9".
  if (IsNumeric(a) != IsNumeric(b)) {
    try {
      double x = a.AsFloat(), y = b.AsFloat();
      return x < y ? -1 : (x > y ? 1 : 0);
    } catch (const Exception&) {
    }
  }
  std::string x = a.AsString(), y = b.AsString();
  int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Bytes past the end count as 0, so a shorter text sorts before its extension. With partial
// comparison allowed, partial bounds the bytes looked at: "Smith" and "Smi" are equal for 3, and
// with 0 everything is equal.
int CompareTexts(const std::string& a, const std::string& b, int flags, int partial) {
  bool fold = flags & TExprFilter::kIgnoreCase;
  bool limited = partial >= 0 && (flags & TExprFilter::kPartialAllowed);
  size_t n = limited ? size_t(partial) : std::string::npos;
  for (size_t i = 0; i < n; ++i) {
    int ca = i < a.size() ? uint8_t(a[i]) : 0;
    int cb = i < b.size() ? uint8_t(b[i]) : 0;
    if (fold) {
      if (ca >= 'a' && ca <= 'z') ca -= 32;
      if (cb >= 'a' && cb <= 'z') cb -= 32;
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

// ---- TExprParser --------------------------------------------------------------

void TExprParser::NextToken() {
  while (pos_ < text_.size() && uint8_t(text_[pos_]) <= 32 && text_[pos_] != 0) ++pos_;
  size_t start = pos_;
  value_.clear();
  if (pos_ >= text_.size() || text_[pos_] == 0) {
    tok_ = Tok::kEnd;
    raw_.clear();
    return;
  }
  uint8_t c = uint8_t(text_[pos_]);
  if (NameStart(c)) {
    while (pos_ < text_.size() && NamePart(uint8_t(text_[pos_]))) ++pos_;
    tok_ = Tok::kName;
    value_ = text_.substr(start, pos_ - start);
  } else if (c == '[') {
    // Brackets let a name hold spaces or be a reserved word; it runs to the first ']' and cannot
    // contain one.
    size_t end = text_.find(']', pos_ + 1);
    if (end == std::string::npos) Fail("Unterminated field name");
    tok_ = Tok::kField;
    value_ = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
  } else if (c == '\'') {
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == 0) Fail("Unterminated string constant");
      if (text_[pos_] == '\'') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          if (value_.size() < 256) value_ += '\'';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      // Beyond 256 bytes the text is dropped, but scanning goes on so that the closing quote is
      // still found.
      if (value_.size() < 256) value_ += text_[pos_];
      ++pos_;
    }
    tok_ = Tok::kString;
  } else if (c == '-' || std::isdigit(c)) {
    ++pos_;
    // Collects number characters without checking their order, so 5-3 is one token and no
    // subtraction. Whether it is valid shows when Prepare converts it for the field's type.
    while (pos_ < text_.size() &&
           (std::isdigit(uint8_t(text_[pos_])) || std::strchr("+-.Ee", text_[pos_]) != nullptr))
      ++pos_;
    tok_ = Tok::kNumber;
    value_ = text_.substr(start, pos_ - start);
  } else if (c == '(') {
    ++pos_;
    tok_ = Tok::kOpen;
  } else if (c == ')') {
    ++pos_;
    tok_ = Tok::kClose;
  } else if (c == '=' || c == '<' || c == '>') {
    ++pos_;
    if (pos_ < text_.size() &&
        ((c == '<' && (text_[pos_] == '>' || text_[pos_] == '=')) || (c == '>' && text_[pos_] == '=')))
      ++pos_;
    tok_ = Tok::kRelation;
    value_ = text_.substr(start, pos_ - start);
  } else {
    Fail(std::string("Invalid filter expression character: '") + char(c) + "'");
  }
  raw_ = text_.substr(start, pos_ - start);
}

std::string TExprParser::Shown() const {
  return tok_ == Tok::kEnd ? "nothing" : "'" + raw_ + "'";
}

// Only bare names count, so a field called OR can still be reached as [OR].
bool TExprParser::IsKeyword(const char* word) const {
  return tok_ == Tok::kName && Upper(value_) == Upper(word);
}

std::unique_ptr<TExprNode> TExprParser::Parse(const std::string& text) {
  text_ = text;
  pos_ = 0;
  nesting_ = 0;
  NextToken();
  auto tree = Expression();
  if (tok_ != Tok::kEnd) Fail("Filter expression incorrectly terminated");
  return tree;
}

namespace {

const std::string kTooDeep =
    "Filter expression nested too deeply (more than " + std::to_string(kMaxFilterDepth) + " levels)";

std::unique_ptr<TExprNode> MakeOp(int op, std::unique_ptr<TExprNode> left, std::unique_ptr<TExprNode> right) {
  // Each operator is one level above its deeper child. Long OR or AND chains grow too, as the tree
  // so far becomes the left child each time; the cap bounds the recursion in Prepare and Eval.
  int depth = 1 + std::max(left ? left->depth : 0, right ? right->depth : 0);
  if (depth > kMaxFilterDepth) Fail(kTooDeep);
  auto n = std::make_unique<TExprNode>();
  n->depth = depth;
  n->kind = TExprKind::kOperator;
  n->op = op;
  n->left = std::move(left);
  n->right = std::move(right);
  return n;
}

}  // namespace

// OR binds loosest because it is handled outermost: A = 1 OR B = 2 AND C = 3 groups as A = 1 OR (B
// = 2 AND C = 3).
std::unique_ptr<TExprNode> TExprParser::Expression() {
  auto left = Conjunction();
  while (IsKeyword("OR")) {
    NextToken();
    left = MakeOp(kOpOr, std::move(left), Conjunction());
  }
  return left;
}

std::unique_ptr<TExprNode> TExprParser::Conjunction() {
  auto left = Negation();
  while (IsKeyword("AND")) {
    NextToken();
    left = MakeOp(kOpAnd, std::move(left), Negation());
  }
  return left;
}

std::unique_ptr<TExprNode> TExprParser::Negation() {
  if (IsKeyword("NOT")) {
    NextToken();
    // NOT covers one relation, so NOT A = 1 AND B = 2 negates only A = 1. A second NOT directly
    // after it would be read as a field name.
    return MakeOp(kOpNot, Relation(), nullptr);
  }
  return Relation();
}

std::unique_ptr<TExprNode> TExprParser::Relation() {
  auto left = Operand();
  // A lone operand is let through so that a bracketed expression can stand as a condition;
  // Activate refuses a bare field or constant as the whole filter.
  if (tok_ != Tok::kRelation) return left;
  static const struct {
    const char* symbol;
    int op;
  } kRelations[] = {{"=", kOpEqual},      {"<>", kOpNotEqual}, {"<", kOpLess},
                    {"<=", kOpLessEqual}, {">", kOpGreater},   {">=", kOpGreaterEqual}};
  int op = kOpEqual;
  for (const auto& r : kRelations)
    if (value_ == r.symbol) op = r.op;
  NextToken();
  return MakeOp(op, std::move(left), Operand());
}

std::unique_ptr<TExprNode> TExprParser::Operand() {
  auto n = std::make_unique<TExprNode>();
  switch (tok_) {
    case Tok::kName:
      if (IsKeyword("NULL")) {
        // Leaves the value as constructed, which Prepare and Eval see as null.
        n->kind = TExprKind::kConstant;
      } else if (IsKeyword("True") || IsKeyword("False")) {
        n->kind = TExprKind::kConstant;
        n->value = Variant(IsKeyword("True"));
      } else {
        n->kind = TExprKind::kField;
        n->value = Variant(value_);
      }
      break;
    case Tok::kField:
      n->kind = TExprKind::kField;
      n->value = Variant(value_);
      break;
    case Tok::kString:
    case Tok::kNumber:
      n->kind = TExprKind::kConstant;
      // Numbers stay text here, because the target type is known only once Prepare has found the
      // field.
      n->value = Variant(value_);
      break;
    case Tok::kOpen: {
      // Plain brackets add no node, so MakeOp cannot notice them; this counter bounds the parser's
      // own recursion.
      if (++nesting_ > kMaxFilterDepth) Fail(kTooDeep);
      NextToken();
      auto inner = Expression();
      if (tok_ != Tok::kClose) Fail("')' expected but " + Shown() + " found");
      --nesting_;
      NextToken();
      return inner;
    }
    default:
      Fail("Expression expected but " + Shown() + " found");
  }
  NextToken();
  return n;
}

// ---- TExprFilter -----------------------------------------------------------------

void TExprFilter::Activate(bool on, const std::string& filter, int flags, TFilterFieldSource& fields) {
  // The old filter is dropped first and the new one stored only after Prepare succeeds, so an
  // exception leaves the filter inactive.
  tree_.reset();
  active_ = false;
  if (!on || filter.empty()) return;
  flags_ = flags;
  TExprParser parser;
  auto tree = parser.Parse(filter);
  if (Prepare(*tree, fields) != Entry::kResult) Fail(kEvalError);
  tree_ = std::move(tree);
  active_ = true;
}

// Works from the leaves up, returning what kind of operand a node is. A comparison with a field
// must have it on the left and a constant on the right, so 5 = A fails. The node is rewritten on
// the way: the name takes the spelling FindField returns, the constant the field's type.
TExprFilter::Entry TExprFilter::Prepare(TExprNode& node, TFilterFieldSource& fields) {
  if (node.kind == TExprKind::kField) return Entry::kField;
  if (node.kind == TExprKind::kConstant) return Entry::kConstant;
  if (node.op == kOpNot) {
    if (!node.left || Prepare(*node.left, fields) != Entry::kResult) Fail(kEvalError);
    return Entry::kResult;
  }
  if (!node.left || !node.right) Fail(kEvalError);
  Entry left = Prepare(*node.left, fields);
  Entry right = Prepare(*node.right, fields);
  if (left == Entry::kResult && right == Entry::kResult) return Entry::kResult;
  if (left != Entry::kField || right != Entry::kConstant) Fail(kEvalError);
  FilterField f = fields.FindField(node.left->value.AsString());
  if (!f.isData) Fail(f.name + " is not a valid filter type");
  node.left->value = Variant(f.name);
  Variant& constant = node.right->value;
  // NULL has no rank, so the order relations refuse it while = and <> accept it.
  if (constant.IsNull() &&
      (node.op == kOpLess || node.op == kOpLessEqual || node.op == kOpGreater || node.op == kOpGreaterEqual))
    Fail("Filter expression error. <> operators not valid for null comparisons");
  if (!constant.IsNull()) {
    std::string text = constant.AsString();
    try {
      switch (f.type) {
        case FilterFieldType::kString:
          if (flags_ != 0) {
            // 'Smi*' becomes Smi with partialLength 3. Without a star, -2 asks for a full-length
            // comparison that ignores case.
            if (!text.empty() && text.back() == '*') {
              text.pop_back();
              node.partialLength = int(text.size());
            } else if (flags_ & kIgnoreCase) {
              node.partialLength = -2;
            }
          }
          constant = Variant(text);
          break;
        case FilterFieldType::kInteger:
          constant = Variant(TextToInt64(text));
          break;
        case FilterFieldType::kBoolean: {
          std::string u = Upper(text);
          // A single letter is enough: T is looked for first, then F, so 't' and 'TRUE' give true,
          // and 'FALSE', having no T, gives false.
          if (u.find('T') != std::string::npos)
            constant = Variant(true);
          else if (u.find('F') != std::string::npos)
            constant = Variant(false);
          else
            Fail(text + " is not a valid boolean data value.");
          break;
        }
        case FilterFieldType::kFloat:
          constant = Variant(TextToFloat(text));
          break;
        case FilterFieldType::kDateTime:
          constant = Variant::FromDateTime(IsoToDateTime(text));
          break;
        case FilterFieldType::kOther:
          break;
      }
    } catch (const EConvertError&) {
      Fail(text + " is not a valid data value");
    }
  }
  return Entry::kResult;
}

bool TExprFilter::Evaluate(TFilterFieldSource& fields) const {
  if (!active_ || !tree_) return true;
  Variant v = Eval(*tree_, fields);
  return v.Type() == VarType::kBoolean && v.AsBoolean();
}

Variant TExprFilter::Eval(const TExprNode& node, TFilterFieldSource& fields) const {
  if (node.kind == TExprKind::kConstant) return node.value;
  if (node.kind == TExprKind::kField) return fields.FieldValue(fields.FindField(node.value.AsString()).id);
  if (node.op == kOpNot) return Variant(!Eval(*node.left, fields).AsBoolean());
  if (node.op == kOpAnd || node.op == kOpOr) {
    // Both sides are evaluated before they are combined, so an error on the right surfaces even
    // when the left already decides.
    bool a = Eval(*node.left, fields).AsBoolean();
    bool b = Eval(*node.right, fields).AsBoolean();
    return Variant(node.op == kOpAnd ? (a && b) : (a || b));
  }
  Variant left = Eval(*node.left, fields);
  Variant right = Eval(*node.right, fields);
  std::optional<int> c;
  if (node.partialLength != -1 && !left.IsNull() && !right.IsNull() &&
      (node.partialLength >= 0 || (flags_ & kIgnoreCase))) {
    int flags = node.partialLength < 0 ? (flags_ & kIgnoreCase) : flags_;
    c = CompareTexts(left.AsString(), right.AsString(), flags, node.partialLength);
  } else if (left.IsNull() || right.IsNull()) {
    // For = and <> null acts as a value of its own: a null field fails = 5, passes <> 5 and passes
    // = NULL. The order relations are false once a side is null.
    bool both = left.IsNull() && right.IsNull();
    switch (node.op) {
      case kOpEqual:
        return Variant(both);
      case kOpNotEqual:
        return Variant(!both);
      default:
        return Variant(false);
    }
  } else {
    c = CompareVariants(left, right);
  }
  int r = c.value_or(0);
  switch (node.op) {
    case kOpLess:
      return Variant(r < 0);
    case kOpLessEqual:
      return Variant(r <= 0);
    case kOpEqual:
      return Variant(r == 0);
    case kOpGreaterEqual:
      return Variant(r >= 0);
    case kOpGreater:
      return Variant(r > 0);
    case kOpNotEqual:
      return Variant(r != 0);
    default:
      Fail(kEvalError);
  }
}

// ---- TImageFilterFields --------------------------------------------------------------

FilterField TImageFilterFields::FindField(const std::string& name) {
  // Names match without regard to ASCII case and the first hit wins. No hit throws, so a returned
  // id is a real field number.
  for (int n = 0; n < engine_.FieldCount(); ++n) {
    const TFieldDef& f = engine_.Definition().fields[size_t(n)];
    if (Upper(f.name) != Upper(name)) continue;
    FilterField r;
    r.id = n;
    r.name = f.name;
    switch (f.type) {
      case 'S':
        r.type = FilterFieldType::kString;
        break;
      case 'I':
      case 'A':
        r.type = FilterFieldType::kInteger;
        break;
      case 'B':
        r.type = FilterFieldType::kBoolean;
        break;
      case 'C':
      case 'F':
      case 'R':
        r.type = FilterFieldType::kFloat;
        break;
      case 'D':
        r.type = FilterFieldType::kDateTime;
        break;
      default:
        r.type = FilterFieldType::kOther;
        break;
    }
    return r;
  }
  Fail("Field '" + name + "' not found");
}

Variant TImageFilterFields::FieldValue(int id) {
  // A missing image, an id out of range and a state byte other than 1 all read as null.
  if (!image_ || id < 0 || id >= engine_.FieldCount() || image_[id] != 1) return Variant();
  const TFieldDef& f = engine_.Definition().fields[size_t(id)];
  const uint8_t* v = image_ + f.offset;
  switch (f.type) {
    case 'S': {
      const char* p = reinterpret_cast<const char*>(v);
      // The length is bounded by the field size, so text without a terminating zero does not run
      // into the next field.
      return Variant(std::string(p, strnlen(p, size_t(f.size))));
    }
    case 'I':
    case 'A':
      return Variant(GetI32(v));
    case 'B':
      return Variant(v[0] != 0 || v[1] != 0);
    case 'C':
    case 'F':
      return Variant(GetF64(v));
    case 'R':
      return Variant(Real48ToDouble(std::span<const uint8_t, kReal48Size>(v, kReal48Size)));
    case 'D':
      return Variant::FromDateTime(GetF64(v));
    default:
      return Variant();
  }
}

}  // namespace hf
