/*
 * Turns a filled-in Send form into a text file and a mail request. The address is trimmed and
 * checked first, then the attachment is written, and only then is the composer called with the
 * file's path. Each failing step returns early with closeDialog still false.
 */
#include "browser/send_to_friend.h"

#include <string_view>
#include <vector>

#include "browser/entry_file.h"
#include "common/code_page.h"
#include "platform/mail.h"
#include "platform/richtext/composed_text.h"

namespace hf {

namespace {

// A file name holds at most this many bytes on Linux file systems.
constexpr size_t kMaxFileNameBytes = 255;

std::string Trimmed(const std::string& text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// "Doom 1.5" becomes "Doom 1.txt", while "a.b/c" keeps its full stop because "/" comes after it,
// giving "a.b_c.txt".
std::string AttachmentFileName(const std::string& title) {
  size_t dot = title.find_last_of(".\\/:");
  std::string base = dot != std::string::npos && title[dot] == '.' ? title.substr(0, dot) : title;
  for (char& c : base)
    if (c == '/' || c == '\0') c = '_';
  // A title too long for a file name keeps its start; a UTF-8 sequence is
  // not cut in the middle.
  size_t keep = kMaxFileNameBytes - 4;
  // 255 less the 4 bytes of ".txt" leaves 251. base[keep] is the first byte dropped; while it is a
  // continuation byte (10xxxxxx), the cut moves back to that character's lead byte.
  if (base.size() > keep) {
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base.resize(keep);
  }
  return base + ".txt";
}

bool IsUsableMailAddress(const std::string& address) {
  size_t at = address.find('@');
  return IsPlainMailAddress(address) && at != std::string::npos && at > 0 && at + 1 < address.size();
}

SendResult SendEntry(const SendForm& form, const std::string& entryText, const std::string& attachmentDir,
                     const std::string& productSiteUrl, const std::function<void()>& onLogonFailure) {
  SendResult result;
  std::string email = Trimmed(form.email);
  if (email.empty()) {
    result.status = kNoEmailStatus;
    return result;
  }
  if (!IsUsableMailAddress(email)) {
    result.status = kUnusableEmailStatus;
    return result;
  }
  result.status = " ";
  std::string path = attachmentDir + "/" + AttachmentFileName(form.title);
  // The file must exist before the request names its path.
  result.errorMessage = WriteEntryFile(path, AttachmentText(entryText, productSiteUrl, SystemCodePage()));
  if (!result.errorMessage.empty()) return result;

  std::vector<std::string> request = {"to=" + email, "subject=" + form.subject,
                                      "body=" + MailBody(productSiteUrl), "attachment0=" + path};
  // Nothing is read back here, so the dialog closes even if onLogonFailure ran.
  MapiSendFromList(request, onLogonFailure);
  result.closeDialog = true;
  return result;
}

}  // namespace hf
