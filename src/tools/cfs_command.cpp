// hftool cfs: create and inspect single-file containers.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "common/date_time.h"
#include "container/cfs_container.h"
#include "platform/file.h"
#include "platform/system_clock.h"
#include "tools/arguments.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output.h"

namespace hf::tool {

namespace {

const char kHelp[] =
    "usage: hftool cfs COMMAND ...\n"
    "\n"
    "  create FILE [--password P] [--mode compact|normal|large] [--replace]\n"
    "      create an empty container (default mode normal: 4096-byte pages, 8 per extent);\n"
    "      an existing file only with --replace\n"
    "  info FILE [--password P]\n"
    "      the part header and container header fields as one JSON line\n"
    "  ls FILE [--password P]\n"
    "      every file and directory: path, size, times, attributes (JSON lines)\n"
    "  put FILE NAME SOURCE [--password P]\n"
    "      copy the file SOURCE into the container as NAME (directories are made); the\n"
    "      copy goes to a temporary name first and replaces NAME only once complete\n"
    "  get FILE NAME [--password P]\n"
    "      write the file NAME of the container to standard output\n"
    "  rm FILE NAME [--password P]\n"
    "      delete the file (or the empty directory) NAME from the container\n"
    "\n"
    "Without --password the password is taken from HF_CFS_PASSWORD, when set.\n";

// Calls the three-argument overload from arguments.h, not itself.
std::string PasswordOf(const CommandLine& args) {
  return PasswordOf(args, "--password", "HF_CFS_PASSWORD");
}

// A path inside the container, as code-page text. Checked before the
// container is opened: the directory refuses such names too, but says less.
std::string ContainerPath(const std::string& utf8) {
  // Converted first, so that the length limit counts code-page bytes and not those of the UTF-8
  // input: an umlaut takes two bytes in UTF-8 but one in a single-byte code page.
  std::string path = CodePageText(utf8);
  if (!TDIRManager::IsValidNewPath(path))
    throw UsageError("'" + utf8 + "' is no name in a container: \".\" and \"..\" are not names, and a name " +
                     "holds at most " + std::to_string(kMaxEntryName) + " bytes");
  return path;
}

// The cause of a failed change, for the user: what the part files met.
std::string WriteFailure(TCfsContainer& cfs) {
  // The part files' own error says most and is asked for first; a full disk gets the system's
  // wording. Only when they met no error does the container's numeric code stand in. Call this
  // before any further work on cfs, which could change either value.
  FileError cause = cfs.PageManager().Stream().PartError();
  if (cause == FileError::kDiskFull) return std::strerror(ENOSPC);
  if (cause != FileError::kNone) return FileErrorText(cause);
  return "TAbstractFile.WriteBuffer - Stream write error (code " + std::to_string(cfs.LastError()) + ")";
}

// The refusals come before the TCfsContainer is constructed, because kCreateMode starts a new
// container under that name: a bad mode word, a long password or an existing file without
// --replace leaves the disk as it was.
int Create(const Words& words) {
  CommandLine args(words, {"--password", "--mode"}, {"--replace"});
  args.ExpectPositionals(1, 1);
  ContainerPreset preset = PresetFor(DatabaseFileModeOf(args.Option("--mode").value_or("normal")));
  std::string password = PasswordOf(args);
  CheckContainerPassword(password);
  if (!args.Flag("--replace") && (FileExists(args.Positional(0)) || DirectoryExists(args.Positional(0))))
    throw Exception("File \"" + args.Positional(0) + "\" exists already (--replace replaces it)");
  TCfsContainer cfs({.fileName = args.Positional(0),
                     .mode = kCreateMode,
                     .password = password,
                     .pageSize = preset.pageSize,
                     .extentPageCount = preset.extentPageCount});
  // Flushed before 0 is returned, so writing the empty container is not left to the destructor.
  cfs.Flush();
  return 0;
}

int Info(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(1, 1);
  TCfsContainer cfs(
      {.fileName = args.Positional(0), .mode = kOpenRead | kOpenShareDenyNone, .password = PasswordOf(args)});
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
  // Read from the header fields by offset, so they show what the container records, not a recount
  // of its pages.
  out["pfsPageCount"] = pm.HeaderI32(TPageFileManager::kPFSPageCountOffset);
  out["gamPageCount"] = pm.HeaderI32(TPageFileManager::kGAMPageCountOffset);
  out["directoryPageCount"] = pm.HeaderI32(TPageFileManager::kDirPageCountOffset);
  out["firstDirectoryPage"] = pm.HeaderI32(TPageFileManager::kFirstDirPageOffset);
  out["directoryEntryCount"] = pm.HeaderI32(TPageFileManager::kDirEntryCountOffset);
  out["encryptionType"] = pm.EncryptionType();
  PrintJsonLine(out);
  return 0;
}

// Opens the container named by the first positional word. ls and get pass false and share the file
// with others; put and rm pass true and ask for exclusive access, because they change the
// container in several steps.
std::unique_ptr<TCfsContainer> OpenContainer(const CommandLine& args, bool write) {
  return std::make_unique<TCfsContainer>(
      TContainerOptions{.fileName = args.Positional(0),
                        .mode = write ? kOpenReadWrite | kOpenShareExclusive : kOpenRead | kOpenShareDenyNone,
                        .password = PasswordOf(args)});
}

std::string IsoTime(uint64_t fileTime) {
  // Two cases give an empty text: a time of 0, and a value FileTimeToLocalTime cannot turn into a
  // calendar date.
  std::optional<CalendarDateTime> local = fileTime == 0 ? std::nullopt : FileTimeToLocalTime(fileTime);
  return local ? DateTimeToIso(EncodeDateTime(*local)) : "";
}

// Lists the tree by entry index, not by path: an entry whose name a path
// cannot reach ("..", written before such names were refused) is listed
// under its parent like any other, and entries whose parents form a loop
// are never reached from the root. Each entry is listed at most once.
void ListTree(TCfsContainer& cfs) {
  const TDIRArray& entries = cfs.Directory().Array();
  std::map<int32_t, std::vector<int32_t>> children;  // parent -> entries, in slot order
  for (int32_t i = 0; i < entries.ItemCount(); ++i) {
    DirEntry e = entries.ReadItem(i);
    // Deleted slots are still in the array and are passed over; live entries keep their slot order
    // under their parent.
    if (!e.Deleted()) children[e.Parent()].push_back(i);
  }
  std::set<int32_t> listed;
  std::vector<std::pair<int32_t, std::string>> pending = {{kRootIndex, ""}};  // directories still to list
  while (!pending.empty()) {
    // Copied out before pop_back destroys the element; a reference would dangle.
    auto [directory, prefix] = pending.back();
    pending.pop_back();
    std::vector<std::pair<int32_t, std::string>> below;
    for (int32_t i : children[directory]) {
      if (!listed.insert(i).second) continue;
      DirEntry e = entries.ReadItem(i);
      std::string path = prefix + "\\" + std::string(e.Name());
      Json out;
      out["name"] = Utf8(path);
      out["size"] = e.Size();
      out["created"] = IsoTime(e.Created());
      out["written"] = IsoTime(e.LastWritten());
      out["accessed"] = IsoTime(e.LastAccessed());
      out["attributes"] = e.Attributes();
      out["directory"] = (e.Attributes() & kAttrDirectory) != 0;
      PrintJsonLine(out);
      if (e.Attributes() & kAttrDirectory) below.emplace_back(i, path);
    }
    // Subdirectories are pushed in reverse, so the first one is on top of the stack and is listed
    // next. With directories A and B in the root, both their lines come first, then A's content
    // with everything below it, then B's.
    pending.insert(pending.end(), below.rbegin(), below.rend());
  }
}

int Ls(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(1, 1);
  auto cfs = OpenContainer(args, false);
  ListTree(*cfs);
  return 0;
}

// The name a put writes to before it replaces the file: in the same
// directory, so the rename moves no pages. A put that was stopped leaves it
// behind; the next put in that directory takes it over.
std::string TemporaryNameBeside(const std::string& dir) {
  return (dir.empty() ? std::string() : dir + "\\") + "~hftool-put.tmp";
}

// The name is checked and the source read in full before the container is opened, so a missing
// source never touches the container. Holding the whole content also gives the length that
// FileWrite's result is compared with.
int Put(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(3, 3);
  std::string name = ContainerPath(args.Positional(1));
  std::string bytes = ReadInputFile(args.Positional(2));
  auto cfs = OpenContainer(args, true);
  const std::string& shown = args.Positional(1);
  std::string dir, leaf;
  TDIRManager::SplitPath(name, dir, leaf);
  int32_t existing = cfs->Directory().FindItem(name);
  // A file of that name is replaced later, but a directory has to be refused. FindItem gives a
  // negative index when the name is new.
  if (existing >= 0 && cfs->Directory().ReadItem(existing).IsDirectory())
    throw Exception("Cannot create file \"" + shown + "\": a directory of that name exists");
  bool madeDirectory = false;
  try {
    // An empty dir means the root, which needs no making. A false result and an exception from
    // ForceDirectories both leave madeDirectory false and end in the same message.
    madeDirectory = dir.empty() || cfs->Directory().ForceDirectories(dir);
  } catch (const Exception&) {
  }
  if (!madeDirectory)
    throw Exception("Cannot create file \"" + shown +
                    "\": its directory cannot be made (a file of that name?)");
  // Written whole under a temporary name, then renamed over the old file:
  // a put stopped on the way (killed, disk full) leaves the old file as it was.
  std::string temporary = TemporaryNameBeside(dir);
  int h = cfs->FileOpen(temporary, kCreateMode);
  if (h < 0) throw Exception("Cannot create file \"" + shown + "\": " + WriteFailure(*cfs));
  int64_t n = cfs->FileWrite(h, bytes.data(), int64_t(bytes.size()));
  cfs->FileClose(h);
  // A short write counts as a failure too. The cause is taken before DeleteFile, so the message
  // speaks of the write and not of the clean-up.
  if (n != int64_t(bytes.size())) {
    std::string cause = WriteFailure(*cfs);
    cfs->DeleteFile(temporary);
    throw Exception("Cannot write file \"" + shown + "\" into \"" + args.Positional(0) + "\": " + cause);
  }
  // The complete temporary file is flushed before the rename, so that the rename does not reach
  // the disk ahead of the content it points to. The second flush writes out the rename itself.
  cfs->Flush();
  if (!cfs->ReplaceFile(temporary, name)) throw Exception("Cannot replace file \"" + shown + "\"");
  cfs->Flush();
  return 0;
}

int Get(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(2, 2);
  auto cfs = OpenContainer(args, false);
  int h = cfs->FileOpen(ContainerPath(args.Positional(1)), kOpenRead | kOpenShareDenyNone);
  if (h < 0) throw Exception("Cannot open file \"" + args.Positional(1) + "\"");
  // Read into memory as a whole, so a short read throws before any byte reaches standard output.
  // An empty file asks for 0 bytes and gets 0, which passes.
  std::string bytes(size_t(cfs->FileSize(h)), '\0');
  int64_t n = cfs->FileRead(h, bytes.data(), int64_t(bytes.size()));
  cfs->FileClose(h);
  if (n != int64_t(bytes.size()))
    throw Exception("TAbstractFile.ReadBuffer - Stream read error (code " + std::to_string(cfs->LastError()) +
                    ")");
  PrintBytes(bytes);
  return 0;
}

int Rm(const Words& words) {
  CommandLine args(words, {"--password"});
  args.ExpectPositionals(2, 2);
  std::string name = ContainerPath(args.Positional(1));
  auto cfs = OpenContainer(args, true);
  // Only a directory with entries is refused here. A missing name has a negative index, skips the
  // test and is left to DeleteFile.
  int32_t index = cfs->Directory().FindItem(name);
  if (index >= 0 && cfs->Directory().ReadItem(index).IsDirectory() && cfs->Directory().HasChildren(index))
    throw Exception("Cannot delete directory \"" + args.Positional(1) + "\": it is not empty");
  if (!cfs->DeleteFile(name)) throw Exception("Cannot delete file \"" + args.Positional(1) + "\"");
  cfs->Flush();
  return 0;
}

}  // namespace

int RunCfsCommand(const Words& words) {
  return RunSubcommand(
      words, "cfs", kHelp,
      {{"create", Create}, {"info", Info}, {"ls", Ls}, {"put", Put}, {"get", Get}, {"rm", Rm}});
}

}  // namespace hf::tool
