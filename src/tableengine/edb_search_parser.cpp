/*
 * Turns a filter text into a tree of "and", "or" and "not" nodes over a flat list of conditions,
 * then combines condition results through that tree. Parse drives a scanner with one token of
 * lookahead through a recursive descent, one method per precedence level. A leaf stores only its
 * position in conditions_. Evaluate walks the tree with whole record sets and Accepts with a
 * single record; both leave the test of a condition to the caller. TBitsArray holds the sets, 64
 * records to a word.
 */
#include "tableengine/edb_search_parser.h"

#include <cctype>

#include "common/exception.h"

namespace hf {

// --- TBitsArray ------------------------------------------------------------------

TBitsArray::TBitsArray(int32_t count, bool value)
    : count_(std::max<int32_t>(count, 0)), words_((size_t(count_) + 63) / 64, value ? ~uint64_t(0) : 0) {
  // A true fill also sets the bits past count_ in the last word, which must stay zero.
  ClearTail();
}

// n must lie in 0 to Count() - 1; n = 70 is bit 6 of word 1.
void TBitsArray::Set(int32_t n, bool on) {
  uint64_t bit = uint64_t(1) << (n % 64);
  if (on)
    words_[size_t(n) / 64] |= bit;
  else
    words_[size_t(n) / 64] &= ~bit;
}

void TBitsArray::And(const TBitsArray& other) {
  for (size_t i = 0; i < words_.size() && i < other.words_.size(); ++i) words_[i] &= other.words_[i];
}

void TBitsArray::Or(const TBitsArray& other) {
  for (size_t i = 0; i < words_.size() && i < other.words_.size(); ++i) words_[i] |= other.words_[i];
}

void TBitsArray::Not() {
  for (uint64_t& w : words_) w = ~w;
  // The flip turned the unused bits on.
  ClearTail();
}

void TBitsArray::ClearTail() {
  // For 70 records the mask is (1 << 6) - 1, which keeps bits 0 to 5 of the second word. A
  // multiple of 64 is skipped because its mask would be 0 and wipe a full word.
  if (count_ % 64 != 0 && !words_.empty()) words_.back() &= (uint64_t(1) << (count_ % 64)) - 1;
}

// --- Scanner -----------------------------------------------------------------------

namespace {

enum class TokenKind { kEnd, kWord, kBracketName, kString, kNumber, kSymbol, kOther };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;   // as written
  std::string value;  // name, string contents or number text
};

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Accepts a sign, digits with at most one point and an exponent, and must use up the whole text:
// "-1.5e3", ".5" and "5." pass, "1e" and "1.2.3" fail.
bool IsNumber(const std::string& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Holds one token ahead: the constructor reads the first, so Peek is valid from the start, and at
// the end of the text it keeps giving kEnd. The text is held by reference and must outlive the
// scanner.
class TSearchParser::Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) { Advance(); }

  const Token& Peek() const { return token_; }
  Token Take() {
    // Copied first because Advance overwrites token_. A reference obtained from Peek likewise
    // shows the next token after a Take.
    Token t = token_;
    Advance();
    return t;
  }
  // The word must be passed in lower case. A bracketed name never matches, so [and] can serve as a
  // field name.
  bool PeekWord(const char* word) const {
    return token_.kind == TokenKind::kWord && Lower(token_.value) == word;
  }
  bool PeekSymbol(const char* symbol) const {
    return token_.kind == TokenKind::kSymbol && token_.text == symbol;
  }

 private:
  void Advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    token_ = Token();
    if (pos_ >= text_.size()) return;
    size_t start = pos_;
    char c = text_[pos_];
    if (c == '\'' || c == '"') {
      std::string value;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) throw Exception("Unterminated string " + std::to_string(start + 1));
        if (text_[pos_] == c) {
          // The pair must be tested before the quote counts as the end: 'it''s' gives it's.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
            value.push_back(c);  // a doubled quote stands for itself
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        value.push_back(text_[pos_++]);
      }
      token_ = {TokenKind::kString, text_.substr(start, pos_ - start), value};
      return;
    }
    if (c == '[') {
      size_t close = text_.find(']', pos_ + 1);
      if (close == std::string::npos)
        throw Exception("Closing square bracket \"]\" expected, but not found in \"" + text_ + "\"");
      pos_ = close + 1;
      token_ = {TokenKind::kBracketName, text_.substr(start, pos_ - start),
                text_.substr(start + 1, close - start - 1)};
      return;
    }
    bool signedNumber = (c == '+' || c == '-') && pos_ + 1 < text_.size() &&
                        (std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])) || text_[pos_ + 1] == '.');
    if (IsWordChar(c) || c == '.' || signedNumber) {
      ++pos_;
      while (pos_ < text_.size()) {
        char d = text_[pos_];
        // In 1e-5 the text before the sign plus "0" is 1e0, a number, so the sign belongs to it.
        // In size-1 the test on size0 fails and the word ends at the sign.
        bool exponentSign = (d == '+' || d == '-') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E') &&
                            IsNumber(text_.substr(start, pos_ - start) + "0");
        if (!IsWordChar(d) && d != '.' && !exponentSign) break;
        ++pos_;
      }
      std::string t = text_.substr(start, pos_ - start);
      bool number = IsNumber(t);
      // 2nd is a word, while 1e5 is a number and needs brackets as a field name. a.b, 1.2.3 and
      // +5x become kOther.
      bool word = !number && t.find('.') == std::string::npos && !signedNumber;
      token_ = {number ? TokenKind::kNumber : word ? TokenKind::kWord : TokenKind::kOther, t, t};
      return;
    }
    // Two-character symbols come first, or "<=" would be read as "<" and then "=".
    static const char* const kSymbols[] = {"<>", "<=", ">=", "=", "<", ">", "(", ")"};
    for (const char* s : kSymbols) {
      size_t n = std::char_traits<char>::length(s);
      if (text_.compare(pos_, n, s) == 0) {
        pos_ += n;
        token_ = {TokenKind::kSymbol, s, s};
        return;
      }
    }
    ++pos_;
    token_ = {TokenKind::kOther, text_.substr(start, 1), text_.substr(start, 1)};
  }

  const std::string& text_;
  size_t pos_ = 0;
  Token token_;
};

// --- Parsing -------------------------------------------------------------------------

void TSearchParser::Parse(const std::string& text, bool noPartialCompare,
                          const std::function<bool(const std::string&)>& fieldExists) {
  Clear();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw Exception("TSearchParser.Parse - Expression is blank.");
  noPartialCompare_ = noPartialCompare;
  fieldExists_ = &fieldExists;
  // Reset here because an exception inside ParseFactor skips its decrement.
  depth_ = 0;
  try {
    Scanner s(text);
    std::unique_ptr<Node> root = ParseExpression(s);
    // The descent stops at the first token that cannot continue the expression, so in "a = 1 b =
    // 2" the leftover b is reported here.
    if (s.Peek().kind != TokenKind::kEnd)
      throw Exception("End of line expected, but \"" + s.Peek().text + "\" found");
    root_ = std::move(root);
  } catch (...) {
    Clear();
    fieldExists_ = nullptr;
    throw;
  }
  fieldExists_ = nullptr;
}

// "or" binds loosest: a or b and c groups as a or (b and c). A lone term is passed through, and a
// or b or c becomes one node with three children rather than a deeper tree.
std::unique_ptr<TSearchParser::Node> TSearchParser::ParseExpression(Scanner& s) {
  std::unique_ptr<Node> first = ParseTerm(s);
  if (!s.PeekWord("or")) return first;
  auto n = std::make_unique<Node>();
  n->kind = Node::Kind::kOr;
  n->children.push_back(std::move(first));
  while (s.PeekWord("or")) {
    s.Take();
    n->children.push_back(ParseTerm(s));
  }
  return n;
}

std::unique_ptr<TSearchParser::Node> TSearchParser::ParseTerm(Scanner& s) {
  std::unique_ptr<Node> first = ParseFactor(s);
  if (!s.PeekWord("and")) return first;
  auto n = std::make_unique<Node>();
  n->kind = Node::Kind::kAnd;
  n->children.push_back(std::move(first));
  while (s.PeekWord("and")) {
    s.Take();
    n->children.push_back(ParseFactor(s));
  }
  return n;
}

// "not" takes only the next factor, so not a = 1 and b = 2 means (not a = 1) and b = 2. Brackets
// add no node of their own.
std::unique_ptr<TSearchParser::Node> TSearchParser::ParseFactor(Scanner& s) {
  bool nots = s.PeekWord("not");
  if (nots || s.PeekSymbol("(")) {
    // Checked before descending, so 256 levels pass and the 257th raises. The limit also bounds
    // the recursion of EvaluateNode and AcceptsNode.
    if (++depth_ > kMaxSearchNesting) throw Exception("Expression is nested too deeply");
    s.Take();
    std::unique_ptr<Node> inner;
    if (nots) {
      inner = std::make_unique<Node>();
      inner->kind = Node::Kind::kNot;
      inner->children.push_back(ParseFactor(s));
    } else {
      inner = ParseExpression(s);
      if (!s.PeekSymbol(")"))
        throw Exception("Closing bracket \")\" expected, but \"" + s.Peek().text + "\" found");
      s.Take();
    }
    // Levels are given back, so (a = 1) or (b = 2) never counts more than one.
    --depth_;
    return inner;
  }
  return ParseCondition(s);
}

std::unique_ptr<TSearchParser::Node> TSearchParser::ParseCondition(Scanner& s) {
  const Token& f = s.Peek();
  if (f.kind != TokenKind::kWord && f.kind != TokenKind::kBracketName)
    throw Exception("Unexpected meet of \"" + f.text + "\"  found");
  TSearchCondition c;
  c.field = s.Take().value;
  if (!(*fieldExists_)(c.field)) throw Exception("Invalid field name \"" + c.field + "\"");

  bool needsValue = true;
  const Token& op = s.Peek();
  if (op.kind == TokenKind::kSymbol && op.text != "(" && op.text != ")") {
    static const std::pair<const char*, TEdbSearchOp> kOps[] = {
        {"=", TEdbSearchOp::kEqual},        {"<>", TEdbSearchOp::kNotEqual},
        {"<=", TEdbSearchOp::kLessOrEqual}, {">=", TEdbSearchOp::kGreaterOrEqual},
        {"<", TEdbSearchOp::kLess},         {">", TEdbSearchOp::kGreater}};
    for (const auto& [text, value] : kOps)
      if (op.text == text) c.op = value;
    s.Take();
  } else if (s.PeekWord("like")) {
    c.op = TEdbSearchOp::kLike;
    s.Take();
  } else if (s.PeekWord("not")) {
    s.Take();
    if (!s.PeekWord("like")) throw Exception("Operator expected, but \"" + s.Peek().text + "\"  found");
    c.op = TEdbSearchOp::kNotLike;
    s.Take();
  } else if (s.PeekWord("is")) {
    s.Take();
    // "is null" is stored as kEqual with isNull set and "is not null" as kNotEqual, the same form
    // an empty quoted value gets below.
    c.op = TEdbSearchOp::kEqual;
    if (s.PeekWord("not")) {
      s.Take();
      c.op = TEdbSearchOp::kNotEqual;
    }
    if (!s.PeekWord("null")) throw Exception("Operator expected, but \"" + s.Peek().text + "\"  found");
    s.Take();
    c.isNull = true;
    needsValue = false;
  } else {
    throw Exception("Operator expected, but \"" + op.text + "\"  found");
  }

  if (needsValue) {
    const Token& v = s.Peek();
    if (v.kind == TokenKind::kString) {
      c.quoted = true;
      c.value = v.value;
      if (!noPartialCompare_) {
        // name = '' becomes a null test, but name < '' stays a comparison with an empty text.
        if (c.value.empty() && (c.op == TEdbSearchOp::kEqual || c.op == TEdbSearchOp::kNotEqual)) {
          c.isNull = true;
        } else if (!c.value.empty() && c.value.back() == '*' && c.op != TEdbSearchOp::kLike &&
                   c.op != TEdbSearchOp::kNotLike) {
          // 'ab*' becomes ab with prefix set; only one star goes, so 'ab**' leaves ab*. Like and
          // not like keep the star in the value.
          c.value.pop_back();
          c.prefix = true;
        }
      }
    } else if (v.kind == TokenKind::kWord && (Lower(v.value) == "true" || Lower(v.value) == "false")) {
      c.value = Lower(v.value);
    } else if (v.kind == TokenKind::kNumber) {
      c.value = v.value;
    } else {
      throw Exception("Number expected, but \"" + v.text + "\"  found");
    }
    s.Take();
  }
  conditions_.push_back(std::move(c));
  auto n = std::make_unique<Node>();
  // The position stays valid because conditions_ only grows during a parse, and it is the number
  // later handed to conditionSet and meets.
  n->condition = conditions_.size() - 1;
  return n;
}

// --- Evaluation ------------------------------------------------------------------------

TBitsArray TSearchParser::Evaluate(int32_t count,
                                   const std::function<TBitsArray(size_t)>& conditionSet) const {
  if (!root_) return TBitsArray(count, true);
  return EvaluateNode(*root_, count, conditionSet);
}

TBitsArray TSearchParser::EvaluateNode(const Node& n, int32_t count,
                                       const std::function<TBitsArray(size_t)>& conditionSet) const {
  switch (n.kind) {
    case Node::Kind::kCondition:
      // The set must be count wide, since Not flips only the width it was given.
      return conditionSet(n.condition);
    case Node::Kind::kNot: {
      TBitsArray a = EvaluateNode(*n.children[0], count, conditionSet);
      a.Not();
      return a;
    }
    case Node::Kind::kAnd:
    case Node::Kind::kOr: {
      TBitsArray a = EvaluateNode(*n.children[0], count, conditionSet);
      for (size_t i = 1; i < n.children.size(); ++i) {
        // Every child is evaluated, without stopping early, so conditionSet runs once for each
        // condition.
        TBitsArray b = EvaluateNode(*n.children[i], count, conditionSet);
        if (n.kind == Node::Kind::kAnd)
          a.And(b);
        else
          a.Or(b);
      }
      return a;
    }
  }
  return TBitsArray(count);
}

// Applies the same logic as Evaluate to one record, but stops as soon as an "and" or "or" is
// decided, so meets may not be called for each condition.
bool TSearchParser::Accepts(const std::function<bool(size_t)>& meets) const {
  return !root_ || AcceptsNode(*root_, meets);
}

bool TSearchParser::AcceptsNode(const Node& n, const std::function<bool(size_t)>& meets) const {
  switch (n.kind) {
    case Node::Kind::kCondition:
      return meets(n.condition);
    case Node::Kind::kNot:
      return !AcceptsNode(*n.children[0], meets);
    case Node::Kind::kAnd:
      for (const auto& c : n.children)
        if (!AcceptsNode(*c, meets)) return false;
      return true;
    case Node::Kind::kOr:
      for (const auto& c : n.children)
        if (AcceptsNode(*c, meets)) return true;
      return false;
  }
  return false;
}

}  // namespace hf
