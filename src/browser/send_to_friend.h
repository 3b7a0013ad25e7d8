// The steps of the Send dialog (`Tsend`) without its window: the status line,
// the attachment file and the hand-off to the mail composer.
//
//   SendForm form{.email = "friend@example.org", .subject = kSendSubject, .title = title};
//   SendResult r = SendEntry(form, entryText, attachmentDir, settings.ProductSiteUrl(), showError);
//   status = r.status; if (r.closeDialog) { email.clear(); close(); }
//
// The address is taken without the blanks around it (a pasted address often
// brings one); an address the composer cannot take (blanks inside, no "@",
// a leading "-", characters that would add fields to the mail) is refused
// in the status line and nothing is sent.
//
// The attachment's name is the title with its extension changed to ".txt"
// (AttachmentFileName), with the characters no Linux file name may hold
// ("/" and NUL) replaced by "_", so every title can be sent. The file stays
// in `attachmentDir` after the hand-off: a composer that returns at once (an
// already running mail client) reads it later. The caller gives a private
// folder of the user's and removes it when the program ends.
//
// Free functions; main thread (the composer call waits for xdg-email).
#pragma once

#include <functional>
#include <string>

namespace hf {

inline constexpr const char* kSendSubject = "New Cheat from HintForge";
inline constexpr const char* kNoEmailStatus = " No Email!";
inline constexpr const char* kUnusableEmailStatus = " Not a usable Email address!";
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
// when no "\", "/" or ":" follows that full stop; otherwise ".txt" appended;
// then "/" and NUL replaced by "_".
std::string AttachmentFileName(const std::string& title);
// Whether the composer can take `address` (already trimmed) as a recipient.
bool IsUsableMailAddress(const std::string& address);

// " Send " pressed. `entryText` is the entry's Text field (code-page bytes);
// `onLogonFailure` shows the "Error while trying to send email" box.
SendResult SendEntry(const SendForm& form, const std::string& entryText, const std::string& attachmentDir,
                     const std::string& productSiteUrl, const std::function<void()>& onLogonFailure);

}  // namespace hf
