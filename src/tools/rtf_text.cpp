/*
 * Scans rich text once from left to right and keeps only the visible characters, with a stack of
 * groups deciding what is visible. An opening brace copies the current group's state and a closing
 * one returns to the outer state. All output passes through one lambda that applies the skip
 * rules. Line ends are written as they come, and the trailing ones are cut after the scan.
 */
#include "tools/rtf_text.h"

#include <cctype>
#include <string>
#include <vector>

#include "common/code_page.h"

namespace hf::tool {
namespace {

bool IsSkippedDestination(const std::string& word) {
  static const char* const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info",     "pict",
                                         "header",  "footer",   "footnote",   "listtable", "listoverridetable",
                                         "generator", "filetbl", "rsidtbl",   "xmlnstbl",  "themedata"};
  for (const char* s : kSkipped)
    if (word == s) return true;
  return false;
}

// Gives -1 for anything but a hex digit, so the caller can tell a damaged escape from the value 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsRichText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t')) ++i;
  // At the end of the text substr yields an empty view, not an exception; a longer start such as
  // {\rtf1 matches too.
  return text.substr(i, 5) == "{\\rtf";
}

std::string RtfToPlainText(std::string_view text) {
  if (!IsRichText(text)) return std::string(text);
  struct Group {
    bool skip = false;
    int unicodeSkip = 1;
  };
  // The bottom entry is never popped, so stack.back() stays valid even after surplus closing
  // braces.
  std::vector<Group> stack{Group{}};
  std::string out;
  int pendingSkip = 0;  // fallback characters still to drop after \uN
  size_t i = 0;
  auto emit = [&](char c) {
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    if (!stack.back().skip) out.push_back(c);
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '{') {
      stack.push_back(stack.back());
      pendingSkip = 0;
      ++i;
    } else if (c == '}') {
      if (stack.size() > 1) stack.pop_back();
      pendingSkip = 0;
      ++i;
    } else if (c == '\\') {
      ++i;
      if (i >= text.size()) break;
      char n = text[i];
      if (n == '\\' || n == '{' || n == '}') {
        emit(n);
        ++i;
      } else if (n == '\'') {
        int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
          // For \'e4 the digits are 14 and 4, giving the byte 14 * 16 + 4 = 228; the step of 3
          // covers the apostrophe and both digits.
          emit(char(hi * 16 + lo));
          i += 3;
        } else {
          i += hi >= 0 ? 2 : 1;  // a damaged escape is dropped
        }
      } else if (n == '*') {
        stack.back().skip = true;
        ++i;
      } else if (n == '~') {
        emit(' ');
        ++i;
      } else if (n == '\r' || n == '\n') {
        // In a CR LF source the CR arrives here and the LF is then dropped as a source line break,
        // so only one line end results.
        emit('\r');
        emit('\n');
        ++i;
      } else if (std::isalpha(static_cast<unsigned char>(n))) {
        size_t start = i;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
        std::string word(text.substr(start, i - start));
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (i < text.size() && text[i] == '-') {
          negative = true;
          ++i;
        }
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
          hasParam = true;
          // The value stops growing at seven digits (at most 9999999), which rules out overflow,
          // while the loop still consumes the remaining digits.
          if (param < 1000000) param = param * 10 + (text[i] - '0');
          ++i;
        }
        if (negative) param = -param;
        if (i < text.size() && text[i] == ' ') ++i;  // the delimiter belongs to the word
        if (IsSkippedDestination(word)) {
          stack.back().skip = true;
        } else if (word == "par" || word == "line") {
          emit('\r');
          emit('\n');
        } else if (word == "tab") {
          emit('\t');
        } else if (word == "uc" && hasParam) {
          stack.back().unicodeSkip = int(param);
        } else if (word == "u" && hasParam) {
          // Code units above 32767 are written as negative 16-bit numbers: -4064 becomes 61472.
          long cp = param < 0 ? param + 65536 : param;
          auto byte = SystemCodePage().Encode(char32_t(cp));
          emit(byte ? char(*byte) : '?');
          // Set only after emit, which would otherwise count the character itself as fallback and
          // drop it.
          pendingSkip = stack.back().unicodeSkip;
        } else if (word == "emdash" || word == "endash") {
          emit('-');
        } else if (word == "bullet") {
          emit('*');
        }
      } else {
        ++i;  // unknown control symbol
      }
    } else if (c == '\r' || c == '\n') {
      ++i;  // line breaks of the source are not text
    } else {
      emit(c);
      ++i;
    }
  }
  // The last \par of a document does not open another line.
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  return out;
}

}  // namespace hf::tool
