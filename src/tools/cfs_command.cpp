// hftool cfs: create and inspect single-file containers.
#include <iostream>

#include "container/cfs_container.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {

namespace {

const char kHelp[] =
    "usage: hftool cfs COMMAND ...\n"
    "\n"
    "  create FILE [--password P] [--mode compact|normal|large]\n"
    "      create an empty container (default mode normal: 4096-byte pages, 8 per extent)\n"
    "  info FILE [--password P]\n"
    "      the part header and container header fields as one JSON line\n";

TDatabaseFileMode ModeFromName(const std::string& name) {
  if (name == "compact") return dfmCompact;
  if (name == "normal") return dfmNormal;
  if (name == "large") return dfmLarge;
  throw UsageError("unknown mode '" + name + "' (compact, normal or large)");
}

std::string PasswordOf(const CommandLine& args) { return CodePageText(args.Option("--password").value_or("")); }

int Create(const Words& words) {
  CommandLine args(words, {"--password", "--mode"});
  args.ExpectPositionals(1, 1);
  ContainerPreset preset = PresetFor(ModeFromName(args.Option("--mode").value_or("normal")));
  TCfsContainer cfs(args.Positional(0), -1, preset.extentPageCount, preset.pageSize, {}, {}, PasswordOf(args),
                    false, kCreateMode);
  cfs.Flush();
  return 0;
}

int Info(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(1, 1);
  TCfsContainer cfs(args.Positional(0), -1, 8, 4096, {}, {}, PasswordOf(args), false, 0x40);
  TPageFileManager& pm = cfs.PageManager();
  TCfsHugeFile& stream = pm.Stream();
  Json out;
  out["file"] = Utf8(args.Positional(0));
  out["partSize"] = stream.PartSize();
  out["partCount"] = stream.PartCount();
  out["startOffset"] = stream.StartOffset();
  out["streamSize"] = stream.Size();
  out["pageSize"] = pm.PageSize();
  out["extentPageCount"] = pm.ExtentPageCount();
  out["firstExtentPage"] = pm.FirstExtentPage();
  out["pageCount"] = pm.PageCount();
  out["pfsPageCount"] = pm.HeaderI32(TPageFileManager::kPFSPageCountOffset);
  out["gamPageCount"] = pm.HeaderI32(TPageFileManager::kGAMPageCountOffset);
  out["directoryPageCount"] = pm.HeaderI32(TPageFileManager::kDirPageCountOffset);
  out["firstDirectoryPage"] = pm.HeaderI32(TPageFileManager::kFirstDirPageOffset);
  out["directoryEntryCount"] = pm.HeaderI32(TPageFileManager::kDirEntryCountOffset);
  out["encryptionType"] = pm.EncryptionType();
  PrintJsonLine(out);
  return 0;
}

}  // namespace

int RunCfsCommand(const Words& words) {
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::cout << kHelp;
    return words.empty() ? 2 : 0;
  }
  Words rest(words.begin() + 1, words.end());
  if (words[0] == "create") return Create(rest);
  if (words[0] == "info") return Info(rest);
  throw UsageError("unknown cfs command '" + words[0] + "'");
}

}  // namespace hf::tool
