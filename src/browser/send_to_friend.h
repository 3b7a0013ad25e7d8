// The steps of the Send dialog (`Tsend`) without its window: the status line,
// the attachment file beside the program and the hand-off to the mail
// composer.
//
//   SendForm form{.email = "friend@example.org", .subject = kSendSubject, .title = title};
//   SendResult r = SendEntry(form, entryText, programDir, settings.ProductSiteUrl(), showError);
//   status = r.status; if (r.closeDialog) { email.clear(); close(); }
//
// The attachment's name is the title with its extension changed to ".txt"
// (AttachmentFileName). A name that the file systems the issue is read on do
// not allow (\ / : * ? " < > | or control characters) fails the attachment
// step: nothing is sent and the dialog stays open with the message. The file
// exists only while the composer is handed the mail.
//
// Free functions; main thread (the composer call waits for xdg-email).
#pragma once

#include <functional>
#include <string>

namespace hf {

inline constexpr const char* kSendSubject = "New Cheat from HintForge";
inline constexpr const char* kNoEmailStatus = " No Email!";
inline constexpr const char* kSendErrorText = "Error while trying to send email";

struct SendForm {
  std::string email;    // the "Email:" field (UTF-8)
  std::string subject;  // the "Subject:" field
  std::string title;    // the entry's title (UTF-8)
};

struct SendResult {
  std::string status;        // the status panel's text afterwards
  std::string errorMessage;  // a failed attachment step's message, else ""
  bool closeDialog = false;  // clear the address and close, as after a send
};

// The title with the part from its last full stop on replaced by ".txt",
// when no "\", "/" or ":" follows that full stop; otherwise ".txt" appended.
std::string AttachmentFileName(const std::string& title);
// Whether `name` may be a file name (see above).
bool IsAllowedFileName(const std::string& name);

// " Send " pressed. `entryText` is the entry's Text field (code-page bytes);
// `onLogonFailure` shows the "Error while trying to send email" box.
SendResult SendEntry(const SendForm& form, const std::string& entryText, const std::string& programDir,
                     const std::string& productSiteUrl, const std::function<void()>& onLogonFailure);

}  // namespace hf
