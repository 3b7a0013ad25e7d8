// Handing a mail to the desktop's mail composer, in place of Simple MAPI.
//
// The mail request is a list of "name=value" lines: "to" (the recipient),
// "subject", "body", and "attachment0", "attachment1", ... (full paths,
// counted from 0 up to the first one missing or empty). Names compare
// without regard to letter case; the first line of a name counts.
//
//   uint32_t r = MapiSendFromList(request, [&] { ShowError("Error while trying to send email"); });
//
// The composer is xdg-email, started with an argument vector (never a
// shell): xdg-email --utf8 [--subject S] [--body B] [--attach FILE]... [TO].
// The user sees and confirms the mail in the composer; the call waits until
// xdg-email returns. Results are Simple MAPI's codes:
//   - no xdg-email, or xdg-email finding no mail client: a logon failure;
//   - a recipient that is not a plain address (blanks, "?", "&", "%", ",",
//     quotes, brackets, a leading "-"): invalid recipients, nothing started,
//     since such text could add fields to the composed mail;
//   - an attachment that is not an existing file: attachment not found.
// Strings are UTF-8. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hf {

enum MapiResult : uint32_t {
  kMapiSuccess = 0,
  kMapiUserAbort = 1,
  kMapiFailure = 2,
  kMapiLogonFailure = 3,
  kMapiAttachmentNotFound = 11,
  kMapiInvalidRecips = 25,
};

struct MailMessage {
  std::string to;  // empty: no recipient
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;
};

// The value of `name` in a list of "name=value" lines, "" when missing.
std::string RequestValue(const std::vector<std::string>& request, const std::string& name);
MailMessage MailMessageFromRequest(const std::vector<std::string>& request);
bool IsPlainMailAddress(const std::string& address);

// Hands `message` to the mail composer and returns a MapiResult.
uint32_t MapiSendMail(const MailMessage& message);

// The request form: on a logon failure calls `onLogonFailure` (the caller's
// error box) and returns 0; otherwise returns MapiSendMail's result.
uint32_t MapiSendFromList(const std::vector<std::string>& request,
                          const std::function<void()>& onLogonFailure);

}  // namespace hf
