/*
 * Turns RTF bytes into paragraphs of formatted runs, plus one plain string joined from them with
 * CR LF. Run dispatches on the next byte: braces push and pop a GroupState, a backslash goes to
 * ReadControl, the rest is text. Control words change the state on top of the stack or produce
 * characters. Characters pass through Character into Append, which sends them to the font table,
 * the colour table, the open paragraph or nowhere, by the group's destination. Font and colour
 * numbers are resolved when text is appended, so the tables must come before the text that uses
 * them.
 */
#include "platform/richtext/rtf_reader.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/code_page.h"
#include "platform/richtext/rtf_code_pages.h"

namespace hf {
namespace {

// Where the text of a group goes.
enum class Destination {
  kText,        // the document's text
  kSkip,        // nowhere
  kFontTable,   // font names
  kColorTable,  // colour entries
};

// What a control word does.
enum class Kind {
  kIgnore,     // known, no effect on what is read here
  kSkipGroup,  // a destination whose text is not part of the document
  kFontTable,
  kColorTable,
  kUpr,  // {\upr ansi {\*\ud unicode}}: read only the Unicode part
  kUd,
  kChar,  // a character (value is the code point)
  kPar,
  kLine,
  kTab,
  kBold,
  kItalic,
  kUnderline,
  kUnderlineNone,
  kStrike,
  kFont,
  kFontSize,
  kColor,
  kPlain,
  kPard,
  kAlign,  // value is the ParagraphAlignment
  kDefaultFont,
  kAnsiCodePage,
  kCharacterSet,  // \ansi \mac \pc \pca; value is the code page (0: the fallback)
  kUnicodeSkip,
  kUnicode,
  kBinary,
  kFontCharset,
  kRed,
  kGreen,
  kBlue,
};

// value matters for kChar, kAlign and kCharacterSet; the other kinds take their number, if they
// need one, from the control word itself.
struct WordAction {
  Kind kind;
  int value = 0;
};

// clang-format off
const std::unordered_map<std::string_view, WordAction>& Words() {
  // Built on the first call and shared afterwards. The keys are views of string literals, which
  // live as long as the program; a key made at run time would need storage of its own.
  static const std::unordered_map<std::string_view, WordAction> words = [] {
    std::unordered_map<std::string_view, WordAction> w;
    // These words skip their group with or without \* before them.
    for (std::string_view name :
         {"stylesheet", "info", "pict", "objdata", "objclass", "objname", "objalias", "objsect", "objtime",
          "header", "footer", "headerl", "headerr", "headerf", "footerl", "footerr", "footerf", "footnote",
          "annotation", "atnid", "atnauthor", "atndate", "atnref", "atnicn", "atrfstart", "atrfend", "pn",
          "pntext", "pntxta", "pntxtb", "listtext", "listtable", "listoverridetable", "revtbl", "rsidtbl",
          "filetbl", "generator", "template", "title", "subject", "author", "keywords", "comment", "doccomm",
          "operator", "company", "manager", "category", "hlinkbase", "creatim", "revtim", "printim", "buptim",
          "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore", "bkmkstart", "bkmkend",
          "fldinst", "datafield", "nonshppict", "shp", "shpinst", "sp", "sn", "sv", "picprop", "blipuid",
          "mmathPr", "tc", "tcn", "txe", "xe", "rxe", "fontemb", "fontfile", "falt", "panose", "ftnsep",
          "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "userprops", "docvar", "pgdsctbl",
          "protusertbl", "listpicture", "passwordhash", "wgrffmtfilter", "formfield", "ffname", "ffdeftext",
          "ffstattext", "ffhelptext", "ffentrymcr", "ffexitmcr", "ffformat", "fchars", "lchars", "mhtmltag",
          "htmltag", "background", "defchp", "defpap", "pgptbl", "xmlopen", "xmlclose", "xmlattrname",
          "xmlattrvalue", "factoidname", "oldcprops", "oldpprops", "oldsprops", "oldtprops", "password"})
      w[name] = {Kind::kSkipGroup};
    // Listing these differs from leaving them out: after \* an unlisted word skips its group,
    // while these let it be read. So {\*\shppict ...} is entered, and a \pict group inside it is
    // still skipped.
    for (std::string_view name : {"rtf", "field", "fldrslt", "fldlock", "fldedit", "flddirty", "fldpriv",
                                  "object", "result", "shppict", "viewkind", "lang", "deflang", "deflangfe",
                                  "nowidctlpar", "widctlpar", "sa", "sb", "li", "ri", "fi", "sl", "slmult"})
      w[name] = {Kind::kIgnore};
    w["fonttbl"] = {Kind::kFontTable};
    w["colortbl"] = {Kind::kColorTable};
    w["upr"] = {Kind::kUpr};
    w["ud"] = {Kind::kUd};
    w["par"] = {Kind::kPar};
    // A table row becomes one paragraph with a tab after each cell: "a\cell b\cell\row" reads as
    // "a", tab, "b", tab, end of paragraph.
    w["row"] = {Kind::kPar};
    w["nestrow"] = {Kind::kPar};
    w["sect"] = {Kind::kPar};
    w["page"] = {Kind::kPar};
    w["line"] = {Kind::kLine};
    w["tab"] = {Kind::kTab};
    w["cell"] = {Kind::kTab};
    w["nestcell"] = {Kind::kTab};
    const std::pair<std::string_view, char32_t> symbols[] = {
        {"emdash", 0x2014},   {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
        {"rquote", 0x2019},   {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
        {"enspace", 0x2002},  {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},
        {"ltrmark", 0x200E},  {"rtlmark", 0x200F},   {"zwbo", 0x200B},      {"zwnbo", 0xFEFF}};
    for (auto [name, cp] : symbols) w[name] = {Kind::kChar, int(cp)};
    w["b"] = {Kind::kBold};
    w["i"] = {Kind::kItalic};
    for (std::string_view name : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash",
                                  "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash",
                                  "ululdbwave", "ulw", "ulwave"})
      w[name] = {Kind::kUnderline};
    w["ulnone"] = {Kind::kUnderlineNone};
    w["strike"] = {Kind::kStrike};
    w["striked"] = {Kind::kStrike};
    w["f"] = {Kind::kFont};
    w["fs"] = {Kind::kFontSize};
    w["cf"] = {Kind::kColor};
    w["plain"] = {Kind::kPlain};
    w["pard"] = {Kind::kPard};
    w["ql"] = {Kind::kAlign, int(ParagraphAlignment::kLeft)};
    w["qc"] = {Kind::kAlign, int(ParagraphAlignment::kCenter)};
    w["qr"] = {Kind::kAlign, int(ParagraphAlignment::kRight)};
    w["qj"] = {Kind::kAlign, int(ParagraphAlignment::kJustify)};
    w["qd"] = {Kind::kAlign, int(ParagraphAlignment::kJustify)};
    w["deff"] = {Kind::kDefaultFont};
    w["ansicpg"] = {Kind::kAnsiCodePage};
    w["ansi"] = {Kind::kCharacterSet, 0};
    w["mac"] = {Kind::kCharacterSet, 10000};
    w["pc"] = {Kind::kCharacterSet, 437};
    w["pca"] = {Kind::kCharacterSet, 850};
    w["uc"] = {Kind::kUnicodeSkip};
    w["u"] = {Kind::kUnicode};
    w["bin"] = {Kind::kBinary};
    w["fcharset"] = {Kind::kFontCharset};
    w["red"] = {Kind::kRed};
    w["green"] = {Kind::kGreen};
    w["blue"] = {Kind::kBlue};
    return w;
  }();
  return words;
}
// clang-format on

constexpr size_t kMaxWordLength = 32;  // longer words are read to their end but are unknown
constexpr int kMaxUnicodeSkip = 255;
// 12 pt. Applies until \fs is seen, after \plain, and when \fs has no positive number.
constexpr int kDefaultFontSize = 24;
constexpr int kMaxFontSize = 3276;  // half points, the format's limit

// Character formatting as the document states it (font and colour by number).
struct CharState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int font = -1;  // -1: the default font (\deff)
  int size = kDefaultFontSize;
  int color = 0;  // 0: automatic
  bool operator==(const CharState&) const = default;
};

// What a brace saves and restores. OpenGroup pushes a copy of the enclosing state and CloseGroup
// pops it, so changes to formatting or destination end with their group.
struct GroupState {
  // Nothing outside the first group is document text; OpenGroup switches that group to kText.
  Destination destination = Destination::kSkip;
  Destination uprOuter = Destination::kSkip;  // where \ud inside \upr sends its text
  CharState chars;
  ParagraphAlignment alignment = ParagraphAlignment::kLeft;
  int unicodeSkip = 1;  // \uc
};

// The charset is needed while the name is still being read, because the high bytes of the name are
// decoded with it.
struct Font {
  std::string name;  // UTF-8
  int charset = 0;
};

// Good for one Run, which moves the collected paragraphs out. It holds a view of the input and a
// pointer to the code page, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view rtf, const CodePage& fallback) : in_(rtf), documentPage_(&fallback) {}

  RichTextDocument Run();

 private:
  GroupState& State() { return states_.back(); }
  bool AtEnd() const { return pos_ >= in_.size(); }

  void OpenGroup();
  bool CloseGroup();  // false when the document's outer group closed
  void ReadControl();
  void Word(const WordAction& action, bool hasParam, int param);
  void Symbol(char symbol);
  void Byte(uint8_t byte);
  // A byte of text in the code page in effect.
  void CodePageByte(uint8_t byte);
  void Character(char32_t cp);
  void Unicode(int param);
  void Append(std::string_view utf8);
  void EndParagraph();
  void CommitFont();
  void CommitColor();
  const CodePage& CurrentCodePage();
  const TextFormat& CurrentFormat();
  // Consumes one fallback character after \uN; true when the token was eaten.
  bool EatSkipped() {
    if (skipCount_ == 0) return false;
    --skipCount_;
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  // The bottom entry stands for the input around the document. CloseGroup never pops it, so
  // State() always has an element to return.
  std::vector<GroupState> states_{GroupState{}};
  size_t overflowDepth_ = 0;  // groups opened beyond kMaxGroupDepth and not yet closed
  bool started_ = false;
  bool ignorablePending_ = false;  // after \*: an unknown word skips its group
  int skipCount_ = 0;              // fallback characters still to skip after \uN
  char32_t pendingHigh_ = 0;       // a high surrogate waiting for its low half

  const CodePage* documentPage_;
  int defaultFont_ = 0;
  std::map<int, Font> fonts_;
  int fontNumber_ = -1;  // the font table entry being read
  Font fontEntry_;
  bool fontEntryOpen_ = false;
  std::vector<std::optional<RgbColor>> colors_;
  RgbColor colorEntry_;
  // Tells an entry without components, which means no colour of its own, from one that states a
  // colour.
  bool colorEntrySet_ = false;

  // Must be cleared whenever fonts_, colors_ or defaultFont_ changes: formatState_ holds font and
  // colour numbers, which would still compare equal although they now resolve differently.
  bool formatValid_ = false;  // cached TextFormat for formatState_
  CharState formatState_;
  TextFormat format_;

  std::vector<RichParagraph> paragraphs_;
  RichParagraph open_;
  // Alignment for the paragraph still open when reading stops. The group that set it may have been
  // popped by then, so State() can no longer supply it.
  ParagraphAlignment openAlignment_ = ParagraphAlignment::kLeft;
};

// Each pass moves pos_ forward by at least one byte, so the loop ends on any input.
RichTextDocument Parser::Run() {
  while (!AtEnd()) {
    char c = in_[pos_];
    if (c == '{') {
      ++pos_;
      OpenGroup();
    } else if (c == '}') {
      ++pos_;
      if (!CloseGroup()) break;
    } else if (c == '\\') {
      ReadControl();
    } else {
      ++pos_;
      ignorablePending_ = false;
      if (c == '\r' || c == '\n') continue;  // line ends in the source are not text
      // A raw byte uses up one fallback character; the source line ends above do not count as one.
      if (EatSkipped()) continue;
      Byte(uint8_t(c));
    }
  }
  if (fontEntryOpen_) CommitFont();

  // The paragraph mark that ends the document is the document's final mark.
  if (!(open_.runs.empty() && !paragraphs_.empty())) {
    open_.alignment = openAlignment_;
    paragraphs_.push_back(std::move(open_));
  }
  RichTextDocument doc;
  // CR LF goes between paragraphs, not after the last. This must run before paragraphs_ is moved
  // into the result.
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    if (i > 0) doc.text += "\r\n";
    for (const TextRun& run : paragraphs_[i].runs) doc.text += run.text;
  }
  doc.paragraphs = std::move(paragraphs_);
  return doc;
}

void Parser::OpenGroup() {
  skipCount_ = 0;
  ignorablePending_ = false;
  // states_ includes the bottom entry, so 256 groups get a state of their own and the 257th is
  // merely counted. Words in a counted group change the deepest kept state, and the change stays
  // until that kept group closes.
  if (states_.size() > RtfReader::kMaxGroupDepth) {
    ++overflowDepth_;
    return;
  }
  GroupState next = State();
  if (!started_) {
    started_ = true;
    next.destination = Destination::kText;
    next.uprOuter = Destination::kText;
  }
  states_.push_back(next);
}

bool Parser::CloseGroup() {
  skipCount_ = 0;
  ignorablePending_ = false;
  // Counted groups are the innermost ones, so closing braces belong to them first. Popping a state
  // here would end the outer groups too early.
  if (overflowDepth_ > 0) {
    --overflowDepth_;
    return true;
  }
  if (states_.size() <= 1) return false;  // a stray closing brace before the document
  Destination leaving = State().destination;
  states_.pop_back();
  // Stores an entry that the closing brace ends without a ';'. After a ';' the entry is no longer
  // open, so it is not stored twice. A skipped group inside an entry, such as \panose, leaves with
  // kSkip and keeps the entry open.
  if (leaving == Destination::kFontTable && fontEntryOpen_) CommitFont();
  return states_.size() > 1;
}

// Expects pos_ on the backslash and leaves it behind the symbol or word. While skipCount_ is above
// zero, each one except \* counts as a single fallback character and is not carried out.
void Parser::ReadControl() {
  ++pos_;  // the backslash
  if (AtEnd()) return;
  char c = in_[pos_];
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (!letter) {
    ++pos_;
    if (c == '\'') {
      int value = 0;
      int digits = 0;
      // \'e9 gives 14 * 16 + 9 = 233. A character that is no hex digit ends the loop and stays in
      // the input, so \'4g gives 4 and reading goes on at g.
      while (digits < 2 && !AtEnd()) {
        char h = in_[pos_];
        int v = h >= '0' && h <= '9'   ? h - '0'
                : h >= 'a' && h <= 'f' ? h - 'a' + 10
                : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                       : -1;
        if (v < 0) break;
        value = value * 16 + v;
        ++digits;
        ++pos_;
      }
      ignorablePending_ = false;
      // EatSkipped comes first so that a \' without digits still uses up its fallback character.
      if (EatSkipped() || digits == 0) return;
      CodePageByte(uint8_t(value));
      return;
    }
    if (c == '*') {
      ignorablePending_ = true;
      return;
    }
    ignorablePending_ = false;
    if (EatSkipped()) return;
    Symbol(c);
    return;
  }

  size_t start = pos_;
  while (!AtEnd() && ((in_[pos_] >= 'a' && in_[pos_] <= 'z') || (in_[pos_] >= 'A' && in_[pos_] <= 'Z')))
    ++pos_;
  std::string_view word = in_.substr(start, pos_ - start);
  bool negative = false;
  // The minus belongs to the number when a digit follows it; in \b-x it stays in the input as
  // text.
  if (!AtEnd() && in_[pos_] == '-' && pos_ + 1 < in_.size() && in_[pos_ + 1] >= '0' && in_[pos_ + 1] <= '9') {
    negative = true;
    ++pos_;
  }
  bool hasParam = false;
  long long value = 0;
  while (!AtEnd() && in_[pos_] >= '0' && in_[pos_] <= '9') {
    hasParam = true;
    // As long as value is at most INT_MAX, the product fits in long long. Later digits are still
    // consumed, or they would show up as text.
    if (value <= INT_MAX) value = value * 10 + (in_[pos_] - '0');  // saturates beyond int
    ++pos_;
  }
  if (!AtEnd() && in_[pos_] == ' ') ++pos_;  // the delimiting blank belongs to the word
  value = std::min<long long>(value, INT_MAX);
  int param = int(negative ? -value : value);

  bool ignorable = ignorablePending_;
  ignorablePending_ = false;
  if (word == "bin") {
    // Binary data is never text and is skipped even as a fallback character.
    size_t length = hasParam && param > 0 ? size_t(param) : 0;
    // Jumping over the data keeps braces and backslashes in it from being parsed. The minimum
    // holds pos_ inside the input when the stated length is longer than what is left.
    pos_ += std::min(length, in_.size() - pos_);
    EatSkipped();
    return;
  }
  if (EatSkipped()) return;
  // The empty word is not in the table, so an overlong word takes the path of an unknown one.
  if (word.size() > kMaxWordLength) word = {};
  auto it = Words().find(word);
  if (it == Words().end()) {
    // An unknown word is ignored; after \* it names a destination to skip.
    if (ignorable) State().destination = Destination::kSkip;
    return;
  }
  Word(it->second, hasParam, param);
}

void Parser::Word(const WordAction& action, bool hasParam, int param) {
  GroupState& s = State();
  // \b and \b1 switch on, \b0 switches off.
  bool on = !hasParam || param != 0;
  switch (action.kind) {
    case Kind::kIgnore:
      break;
    case Kind::kSkipGroup:
      s.destination = Destination::kSkip;
      break;
    case Kind::kFontTable:
      // A table inside a skipped group stays skipped.
      if (s.destination != Destination::kSkip) s.destination = Destination::kFontTable;
      break;
    case Kind::kColorTable:
      if (s.destination != Destination::kSkip) {
        s.destination = Destination::kColorTable;
        // A new table replaces the earlier one, so its entries count from 0 again.
        colors_.clear();
        colorEntry_ = {};
        colorEntrySet_ = false;
        formatValid_ = false;
      }
      break;
    case Kind::kUpr:
      s.uprOuter = s.destination;
      s.destination = Destination::kSkip;
      break;
    case Kind::kUd:
      s.destination = s.uprOuter;
      break;
    case Kind::kChar:
      Character(char32_t(action.value));
      break;
    case Kind::kPar:
      if (s.destination == Destination::kText) EndParagraph();
      break;
    case Kind::kLine:
      // Goes straight to Append, because Character would drop CR and LF as control characters.
      if (s.destination == Destination::kText) Append("\r\n");
      break;
    case Kind::kTab:
      Character(U'\t');
      break;
    case Kind::kBold:
      s.chars.bold = on;
      break;
    case Kind::kItalic:
      s.chars.italic = on;
      break;
    case Kind::kUnderline:
      s.chars.underline = on;
      break;
    case Kind::kUnderlineNone:
      s.chars.underline = false;
      break;
    case Kind::kStrike:
      s.chars.strike = on;
      break;
    case Kind::kFont:
      // In the font table \fN begins entry N, after storing a previous one that lacked its ';'.
      // Elsewhere it selects font N for the text that follows.
      if (s.destination == Destination::kFontTable) {
        if (fontEntryOpen_) CommitFont();
        fontNumber_ = param;
        fontEntry_ = {};
        fontEntryOpen_ = true;
      } else {
        s.chars.font = param;
      }
      break;
    case Kind::kFontSize:
      s.chars.size = hasParam && param > 0 ? std::min(param, kMaxFontSize) : kDefaultFontSize;
      break;
    case Kind::kColor:
      s.chars.color = std::max(param, 0);
      break;
    case Kind::kPlain:
      s.chars = CharState{};
      break;
    case Kind::kPard:
      // Character formatting survives \pard; resetting that is left to \plain.
      s.alignment = ParagraphAlignment::kLeft;
      if (s.destination == Destination::kText) openAlignment_ = s.alignment;
      break;
    case Kind::kAlign:
      s.alignment = ParagraphAlignment(action.value);
      if (s.destination == Destination::kText) openAlignment_ = s.alignment;
      break;
    case Kind::kDefaultFont:
      defaultFont_ = param;
      formatValid_ = false;
      break;
    case Kind::kAnsiCodePage:
      // A null result keeps the page in effect, so documentPage_ is never null.
      if (const CodePage* page = RtfCodePage(param)) documentPage_ = page;
      break;
    case Kind::kCharacterSet:
      if (const CodePage* page = RtfCodePage(action.value)) documentPage_ = page;
      break;
    case Kind::kUnicodeSkip:
      s.unicodeSkip = std::clamp(param, 0, kMaxUnicodeSkip);
      break;
    case Kind::kUnicode:
      if (hasParam) Unicode(param);  // a bare \u is no character and has no fallback
      break;
    case Kind::kBinary:
      break;  // handled while reading the word
    case Kind::kFontCharset:
      if (s.destination == Destination::kFontTable && fontEntryOpen_) fontEntry_.charset = param;
      break;
    case Kind::kRed:
    case Kind::kGreen:
    case Kind::kBlue:
      if (s.destination == Destination::kColorTable) {
        uint8_t component = uint8_t(std::clamp(param, 0, 255));
        (action.kind == Kind::kRed     ? colorEntry_.red
         : action.kind == Kind::kGreen ? colorEntry_.green
                                       : colorEntry_.blue) = component;
        colorEntrySet_ = true;
      }
      break;
  }
}

void Parser::Symbol(char symbol) {
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      Byte(uint8_t(symbol));
      break;
    case '~':
      Character(0x00A0);
      break;
    case '_':
      Character(0x2011);
      break;
    case '\t':
      Character(U'\t');
      break;
    case '\r':
    case '\n':
      // A backslash before a source line end acts as \par. With CR LF, the CR ends the paragraph
      // here and Run then passes over the LF, so just one paragraph ends.
      if (State().destination == Destination::kText) EndParagraph();
      break;
    default:
      break;  // \- optional hyphen, \: index subentry, \| formula, unknown symbols
  }
}

// Byte and CodePageByte call each other but divide the values at 0x80, so the calls cannot go
// round in circles: ASCII goes on unchanged and higher bytes are decoded.
void Parser::Byte(uint8_t byte) {
  if (byte < 0x80) {
    Character(byte);
    return;
  }
  CodePageByte(byte);
}

void Parser::CodePageByte(uint8_t byte) {
  if (byte == 0) return;
  if (byte < 0x80) {
    Byte(byte);
    return;
  }
  Character(CurrentCodePage().Decode(byte));
}

// The character set of the font decides first, and documentPage_ serves when it leads to no known
// page. A font that is not in the table counts as charset 0.
const CodePage& Parser::CurrentCodePage() {
  int charset = 0;
  if (State().destination == Destination::kFontTable) {
    // A font's own name is written in its character set.
    if (fontEntryOpen_) charset = fontEntry_.charset;
  } else {
    auto it = fonts_.find(State().chars.font < 0 ? defaultFont_ : State().chars.font);
    if (it != fonts_.end()) charset = it->second.charset;
  }
  if (auto number = CharsetCodePage(charset)) {
    if (const CodePage* page = RtfCodePage(*number)) return *page;
  }
  return *documentPage_;
}

void Parser::Unicode(int param) {
  // Set before the early returns below, so the fallback is skipped for half a surrogate pair or a
  // rejected number too.
  skipCount_ = State().unicodeSkip;
  // Numbers above 32767 are usually written as negative 16-bit values: -3913 becomes 65536 - 3913
  // = 61623, or U+F0B7.
  char32_t cp = char32_t(param < 0 ? param + 65536 : param) & 0xFFFF;
  if (param < -32768 || param > 65535) cp = 0xFFFD;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pendingHigh_ != 0) Character(0xFFFD);
    pendingHigh_ = cp;
    return;
  }
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    if (pendingHigh_ == 0) {
      Character(0xFFFD);
      return;
    }
    // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    char32_t joined = 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (cp - 0xDC00);
    // Must be cleared before the call, or Character would take the high half for an unpaired one
    // and add U+FFFD.
    pendingHigh_ = 0;
    Character(joined);
    return;
  }
  if (cp == 0) return;
  Character(cp);
}

void Parser::Character(char32_t cp) {
  if (pendingHigh_ != 0) {
    // Cleared before the nested call, which therefore finds nothing pending and does not recurse
    // again.
    pendingHigh_ = 0;
    Character(0xFFFD);  // a high surrogate without its low half
  }
  // Control characters are not text (tab and line breaks come from their words).
  if ((cp < 0x20 && cp != U'\t') || cp == 0x7F) return;
  std::string utf8;
  AppendUtf8(utf8, cp);
  Append(utf8);
}

// Gets one character per call, or CR LF from \line, so comparing the whole argument with ";" is
// enough to find the end of a table entry.
void Parser::Append(std::string_view utf8) {
  switch (State().destination) {
    case Destination::kSkip:
      return;
    case Destination::kFontTable:
      if (!fontEntryOpen_) return;  // text outside an entry (no \f yet)
      if (utf8 == ";") {
        CommitFont();
      } else if (utf8 != "\r\n") {
        fontEntry_.name += utf8;
      }
      return;
    case Destination::kColorTable:
      if (utf8 == ";") CommitColor();
      return;
    case Destination::kText:
      break;
  }
  const TextFormat& format = CurrentFormat();
  // Runs are divided by the resolved format, not by CharState, so two font numbers that lead to
  // the same name do not split a run.
  if (open_.runs.empty() || !(open_.runs.back().format == format)) open_.runs.push_back(TextRun{"", format});
  open_.runs.back().text += utf8;
  openAlignment_ = State().alignment;
}

void Parser::EndParagraph() {
  // Done first so that the replacement character lands in the paragraph that held the lone
  // surrogate.
  if (pendingHigh_ != 0) {
    pendingHigh_ = 0;
    Character(0xFFFD);
  }
  // The alignment in effect at the paragraph mark counts for the whole paragraph, and the next
  // paragraph starts with it.
  open_.alignment = State().alignment;
  paragraphs_.push_back(std::move(open_));
  // A moved-from paragraph has no guaranteed content, so a new one takes its place.
  open_ = RichParagraph{};
  openAlignment_ = State().alignment;
}

// Trims blanks at both ends, which leaves an empty name if there was nothing else. A repeated font
// number replaces the earlier entry.
void Parser::CommitFont() {
  std::string name = fontEntry_.name;
  size_t end = name.find_last_not_of(' ');
  name.erase(end == std::string::npos ? 0 : end + 1);
  size_t begin = name.find_first_not_of(' ');
  name.erase(0, begin == std::string::npos ? name.size() : begin);
  fontEntry_.name = name;
  fonts_[fontNumber_] = fontEntry_;
  fontEntry_ = {};
  fontEntryOpen_ = false;
  formatValid_ = false;
}

// Entries are numbered by position. "\colortbl ;\red255\green0\blue0;" stores no colour as entry 0
// and red as entry 1, so \cf1 selects red.
void Parser::CommitColor() {
  colors_.push_back(colorEntrySet_ ? std::optional<RgbColor>(colorEntry_) : std::nullopt);
  colorEntry_ = {};
  colorEntrySet_ = false;
  formatValid_ = false;
}

// Resolves the numbers of the current state to a font name and a colour. The result refers to
// format_ and is overwritten by a later call with another state.
const TextFormat& Parser::CurrentFormat() {
  const CharState& c = State().chars;
  if (formatValid_ && c == formatState_) return format_;
  format_.bold = c.bold;
  format_.italic = c.italic;
  format_.underline = c.underline;
  format_.strike = c.strike;
  auto font = fonts_.find(c.font < 0 ? defaultFont_ : c.font);
  format_.font = font == fonts_.end() ? std::string() : font->second.name;
  format_.sizeHalfPoints = c.size;
  // Number 0 means automatic whatever the table holds there, and a number past the end of the
  // table gives no colour as well.
  format_.color = c.color > 0 && size_t(c.color) < colors_.size() ? colors_[size_t(c.color)] : std::nullopt;
  formatState_ = c;
  formatValid_ = true;
  return format_;
}

}  // namespace

// Each call makes a new Parser, so nothing carries over from one document to the next.
RichTextDocument RtfReader::Read(std::string_view rtf) const {
  return Parser(rtf, fallback_).Run();
}

RichTextDocument ReadRichText(std::string_view rtf) {
  return RtfReader(SystemCodePage()).Read(rtf);
}

}  // namespace hf
