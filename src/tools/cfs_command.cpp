// hftool cfs: create and inspect single-file containers.
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "common/date_time.h"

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
    "      the part header and container header fields as one JSON line\n"
    "  ls FILE [--password P]\n"
    "      every file and directory: path, size, times, attributes (JSON lines)\n"
    "  put FILE NAME SOURCE [--password P]\n"
    "      copy the file SOURCE into the container as NAME (directories are made)\n"
    "  get FILE NAME [--password P]\n"
    "      write the file NAME of the container to standard output\n"
    "  rm FILE NAME [--password P]\n"
    "      delete the file NAME from the container\n"
    "\n"
    "Without --password the password is taken from HF_CFS_PASSWORD, when set.\n";

TDatabaseFileMode ModeFromName(const std::string& name) {
  if (name == "compact") return dfmCompact;
  if (name == "normal") return dfmNormal;
  if (name == "large") return dfmLarge;
  throw UsageError("unknown mode '" + name + "' (compact, normal or large)");
}

// A password on the command line is visible to every user of the machine
// (ps); HF_CFS_PASSWORD in the environment keeps it out of the process list.
std::string PasswordOf(const CommandLine& args) {
  if (auto password = args.Option("--password")) return CodePageText(*password);
  const char* env = std::getenv("HF_CFS_PASSWORD");
  return env != nullptr ? CodePageText(env) : std::string();
}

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

std::unique_ptr<TCfsContainer> OpenContainer(const CommandLine& args, bool write) {
  return std::make_unique<TCfsContainer>(args.Positional(0), -1, 8, 4096, "", "", PasswordOf(args), false,
                                         write ? 0x12u : 0x40u);
}

std::string IsoTime(uint64_t fileTime) {
  time_t t = time_t(FileTimeToUnix(fileTime));
  struct tm local {};
  if (fileTime == 0 || localtime_r(&t, &local) == nullptr) return "";
  return DateTimeToIso(EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec, 0}));
}

void ListDirectory(TCfsContainer& cfs, const std::string& dir) {
  TSearchRec rec;
  std::vector<std::string> subdirectories;
  for (int r = cfs.FindFirst(dir + "\\*.*", 63, rec); r == 0; r = cfs.FindNext(rec)) {
    std::string path = dir + "\\" + rec.Name;
    Json out;
    out["name"] = Utf8(path);
    out["size"] = (int64_t(rec.FindData.nFileSizeHigh) << 32) | rec.FindData.nFileSizeLow;
    out["created"] = IsoTime(rec.FindData.ftCreationTime);
    out["written"] = IsoTime(rec.FindData.ftLastWriteTime);
    out["accessed"] = IsoTime(rec.FindData.ftLastAccessTime);
    out["attributes"] = rec.Attr;
    out["directory"] = (rec.Attr & kAttrDirectory) != 0;
    PrintJsonLine(out);
    if (rec.Attr & kAttrDirectory) subdirectories.push_back(path);
  }
  cfs.FindClose(rec);
  for (const std::string& sub : subdirectories) ListDirectory(cfs, sub);
}

int Ls(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(1, 1);
  auto cfs = OpenContainer(args, false);
  ListDirectory(*cfs, "");
  return 0;
}

int Put(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(3, 3);
  std::ifstream in(args.Positional(2), std::ios::binary);
  if (!in) throw Exception("Cannot open file \"" + args.Positional(2) + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto cfs = OpenContainer(args, true);
  std::string name = CodePageText(args.Positional(1));
  std::string dir, leaf;
  TDIRManager::SplitPath(name, dir, leaf);
  if (!dir.empty() && !cfs->Directory().ForceDirectories(dir))
    throw Exception("Cannot create file \"" + args.Positional(1) + "\"");
  int h = cfs->FileOpen(name, kCreateMode);
  if (h < 0) throw Exception("Cannot create file \"" + args.Positional(1) + "\"");
  int64_t n = cfs->FileWrite(h, bytes.data(), int64_t(bytes.size()));
  cfs->FileClose(h);
  if (n != int64_t(bytes.size()))
    throw Exception("TAbstractFile.WriteBuffer - Stream write error (code " + std::to_string(cfs->LastError()) + ")");
  cfs->Flush();
  return 0;
}

int Get(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(2, 2);
  auto cfs = OpenContainer(args, false);
  int h = cfs->FileOpen(CodePageText(args.Positional(1)), 0x40);
  if (h < 0) throw Exception("Cannot open file \"" + args.Positional(1) + "\"");
  std::string bytes(size_t(cfs->FileSize(h)), '\0');
  int64_t n = cfs->FileRead(h, bytes.data(), int64_t(bytes.size()));
  cfs->FileClose(h);
  if (n != int64_t(bytes.size()))
    throw Exception("TAbstractFile.ReadBuffer - Stream read error (code " + std::to_string(cfs->LastError()) + ")");
  PrintBytes(bytes);
  return 0;
}

int Rm(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(2, 2);
  auto cfs = OpenContainer(args, true);
  if (!cfs->DeleteFile(CodePageText(args.Positional(1))))
    throw Exception("Cannot delete file \"" + args.Positional(1) + "\"");
  cfs->Flush();
  return 0;
}

}  // namespace

int RunCfsCommand(const Words& words) {
  return RunSubcommand(words, "cfs", kHelp,
                       {{"create", Create}, {"info", Info}, {"ls", Ls}, {"put", Put}, {"get", Get}, {"rm", Rm}});
}

}  // namespace hf::tool
