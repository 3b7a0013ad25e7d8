#include "browser/send_to_friend.h"

#include <string_view>
#include <vector>

#include "browser/entry_file.h"
#include "common/code_page.h"
#include "platform/file.h"
#include "platform/mail.h"
#include "platform/richtext/composed_text.h"

namespace hf {

std::string AttachmentFileName(const std::string& title) {
  size_t dot = title.find_last_of(".\\/:");
  if (dot != std::string::npos && title[dot] == '.') return title.substr(0, dot) + ".txt";
  return title + ".txt";
}

bool IsAllowedFileName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos) return false;
  return true;
}

SendResult SendEntry(const SendForm& form, const std::string& entryText, const std::string& programDir,
                     const std::string& productSiteUrl, const std::function<void()>& onLogonFailure) {
  SendResult result;
  if (form.email.empty()) {
    result.status = kNoEmailStatus;
    return result;
  }
  result.status = " ";
  std::string name = AttachmentFileName(form.title);
  std::string path = programDir + "/" + name;
  if (!IsAllowedFileName(name)) {
    result.errorMessage = "Cannot create file \"" + path + "\". Invalid file name";
    return result;
  }
  result.errorMessage = WriteEntryFile(path, AttachmentText(entryText, productSiteUrl, SystemCodePage()));
  if (!result.errorMessage.empty()) return result;

  std::vector<std::string> request = {"to=" + form.email, "subject=" + form.subject,
                                      "body=" + MailBody(productSiteUrl), "attachment0=" + path};
  MapiSendFromList(request, onLogonFailure);
  DeleteFile(path);
  result.closeDialog = true;
  return result;
}

}  // namespace hf
