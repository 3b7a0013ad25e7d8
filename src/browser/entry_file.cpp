/*
 * Writes an entry's file and turns a failure into the user's message; SaveEntryDocument first
 * renders the document as rich text and hands the bytes to WriteEntryFile.
 */
#include "browser/entry_file.h"

#include "common/code_page.h"
#include "platform/file.h"
#include "platform/richtext/composed_text.h"
#include "platform/richtext/rtf_writer.h"

namespace hf {

std::string WriteEntryFile(const std::string& path, std::string_view bytes) {
  FileError error = FileError::kNone;
  std::unique_ptr<File> file =
      File::Open(path, FileAccess::kReadWrite, FileShare::kDenyWrite, FileCreation::kCreateAlways, &error);
  if (file && file->Write(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size())) {
    // The cause is read before the file object goes, and the file is closed before it is deleted.
    error = file->LastError();
    file.reset();
    DeleteFile(path);
  }
  // Covers a failure that reported no cause, which would otherwise pass as success.
  if (error == FileError::kNone && !file) error = FileError::kIoError;
  if (error != FileError::kNone) return "Cannot create file \"" + path + "\". " + FileErrorCause(error);
  return "";
}

std::string SaveEntryDocument(const std::string& path, std::string_view viewerText,
                              std::string_view productSiteUrl) {
  RtfWriter writer(SystemCodePage());
  return WriteEntryFile(path, ExportDocument(viewerText, productSiteUrl, writer));
}

}  // namespace hf
