// Writing the files the views make from an entry: the saved document of
// "-[  Save Cheat ]-" and the mail attachment of "-[ Send2friend ]-".
//
// A file that cannot be written gives the message the user sees, in the
// form the platform words it: "Cannot create file "PATH". CAUSE" (CAUSE as
// FileErrorCause gives it, e.g. "No space left on device"). Nothing is left
// half written: a failed write removes the file it created.
//
//   if (std::string error = SaveEntryDocument(path, viewerText, url); !error.empty()) ShowMessage(error);
//
// Free functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace hf {

// Creates or overwrites `path` with `bytes`; "" on success, else the message.
std::string WriteEntryFile(const std::string& path, std::string_view bytes);

// Save: the viewer's plain text (UTF-8) and the export footer as a rich-text
// document in the system code page and the default font.
std::string SaveEntryDocument(const std::string& path, std::string_view viewerText,
                              std::string_view productSiteUrl);

}  // namespace hf
