/*
 * Builds a mail from "name=value" lines and hands it to xdg-email, waiting until that program
 * returns. MapiSendFromList has MailMessageFromRequest fetch each field through RequestValue, then
 * passes the message to MapiSendMail, which checks recipient and attachments before it starts
 * anything and turns the exit code into a MAPI result.
 */
#include "platform/mail.h"

#include <filesystem>

#include "platform/case_fold.h"
#include "platform/spawn.h"

namespace hf {
namespace {

// xdg-email's exit codes.
constexpr int kXdgSyntaxError = 1;
constexpr int kXdgFileMissing = 2;
constexpr int kXdgToolMissing = 3;

}  // namespace

std::string RequestValue(const std::vector<std::string>& request, const std::string& name) {
  std::string folded = FoldCase(name);
  for (const std::string& line : request) {
    size_t eq = line.find('=');
    // Only the first "=" splits the line, so a value may hold more of them: "body=a=b" gives
    // "a=b".
    if (eq != std::string::npos && FoldCase(line.substr(0, eq)) == folded) return line.substr(eq + 1);
  }
  return std::string();
}

MailMessage MailMessageFromRequest(const std::vector<std::string>& request) {
  MailMessage m;
  m.to = RequestValue(request, "to");
  m.subject = RequestValue(request, "subject");
  m.body = RequestValue(request, "body");
  for (int i = 0;; ++i) {
    std::string path = RequestValue(request, "attachment" + std::to_string(i));
    if (path.empty()) break;
    m.attachments.push_back(std::move(path));
  }
  return m;
}

bool IsPlainMailAddress(const std::string& address) {
  if (address.empty() || address[0] == '-') return false;
  for (unsigned char c : address) {
    // The bytes are taken as unsigned, so UTF-8 bytes from 0x80 up pass this test instead of
    // counting as negative control characters.
    if (c <= 0x20 || c == 0x7F) return false;
    if (std::string_view("?&%,;<>\"'()[]\\:").find(char(c)) != std::string_view::npos) return false;
  }
  return true;
}

uint32_t MapiSendMail(const MailMessage& message) {
  std::optional<std::string> composer = FindProgramOnPath("xdg-email");
  if (!composer) return kMapiLogonFailure;
  if (!message.to.empty() && !IsPlainMailAddress(message.to)) return kMapiInvalidRecips;
  std::vector<std::string> argv = {"xdg-email", "--utf8"};
  if (!message.subject.empty()) argv.insert(argv.end(), {"--subject", message.subject});
  if (!message.body.empty()) argv.insert(argv.end(), {"--body", message.body});
  for (const std::string& a : message.attachments) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(a, ec);
    // ec has to be tested before is_regular_file reuses it, which would overwrite the error from
    // absolute().
    if (ec || !std::filesystem::is_regular_file(p, ec)) return kMapiAttachmentNotFound;
    argv.insert(argv.end(), {"--attach", p.string()});
  }
  // The recipient must come last, as the one argument without an option before it.
  if (!message.to.empty()) argv.push_back(message.to);
  switch (RunAndWait(*composer, argv)) {
    case 0:
      return kMapiSuccess;
    case kXdgFileMissing:
      return kMapiAttachmentNotFound;
    case kXdgToolMissing:
      return kMapiLogonFailure;
    case -1:
      return kMapiLogonFailure;  // the composer could not be started
    case kXdgSyntaxError:
    default:
      return kMapiFailure;
  }
}

uint32_t MapiSendFromList(const std::vector<std::string>& request,
                          const std::function<void()>& onLogonFailure) {
  uint32_t result = MapiSendMail(MailMessageFromRequest(request));
  if (result == kMapiLogonFailure) {
    if (onLogonFailure) onLogonFailure();
    // 0 is also kMapiSuccess, so a caller learns of a logon failure only through the callback.
    return 0;
  }
  return result;
}

}  // namespace hf
