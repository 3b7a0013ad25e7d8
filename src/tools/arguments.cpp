/*
 * Turns raw command words into values the subcommands can use, and throws before a command acts on
 * a bad one. A wrong mode word or table name raises UsageError, while an over-long password or an
 * unusable input file raises Exception. Passwords and table names leave here as code-page text.
 * ReadInputFile runs CheckInputFile first and then loads the whole file.
 */
#include "tools/arguments.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/exception.h"
#include "container/password_block.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "tools/output.h"

namespace hf::tool {

std::string PasswordOf(const CommandLine& args, const std::string& option, const char* environmentName) {
  // An option given as an empty text still counts as given, so --password= hides the environment
  // variable.
  if (auto password = args.Option(option)) return CodePageText(*password);
  std::optional<std::string> env = EnvironmentVariable(environmentName);
  return env ? CodePageText(*env) : std::string();
}

TDatabaseFileMode DatabaseFileModeOf(const std::string& name) {
  if (name == "compact") return dfmCompact;
  if (name == "normal") return dfmNormal;
  if (name == "large") return dfmLarge;
  throw UsageError("unknown mode '" + name + "' (compact, normal or large)");
}

void CheckContainerPassword(const std::string& password) {
  // A password of exactly the maximum length passes. The callers convert it through PasswordOf
  // first, so the size counts code-page bytes.
  if (password.size() > kMaxPasswordLength)
    throw Exception("Password length should be shorter then " + std::to_string(kMaxPasswordLength));
}

void CheckInputFile(const std::string& path) {
  if (DirectoryExists(path)) throw Exception("Cannot open file \"" + path + "\": it is a directory");
  if (!FileExists(path)) throw Exception("Cannot open file \"" + path + "\": " + std::strerror(ENOENT));
}

std::string ReadInputFile(const std::string& path) {
  CheckInputFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open file \"" + path + "\": " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Exception("Cannot read file \"" + path + "\": " + std::strerror(errno));
  return bytes;
}

std::string TableNameOf(const std::string& utf8) {
  if (utf8.empty()) throw UsageError("the table name is empty");
  if (utf8 == "." || utf8 == ".." || utf8.find_first_of("/\\:") != std::string::npos)
    throw UsageError("'" + utf8 + "' is not a table name: a table is named, not reached by a path");
  return CodePageText(utf8);
}

}  // namespace hf::tool
