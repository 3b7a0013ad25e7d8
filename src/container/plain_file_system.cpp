/*
 * Gives disk directories, temporary files, memory files and containers one way to open, find and
 * list files. OpenFile looks for an open file of that name first, then makes a file object, opens
 * it and passes it to Adopt. From then on files_ owns the object and callers hold a plain pointer
 * until it is freed. The kinds differ when the file is already open: disk and container refuse,
 * temporary and memory hand back the same object.
 */
#include "container/plain_file_system.h"

#include <algorithm>
#include <unordered_set>

#include "common/exception.h"
#include "container/dir_entry.h"
#include "platform/file.h"

namespace hf {

namespace {

// Cuts at the last dot only: "orders.v2.dat" gives "orders.v2", and a name without a dot comes
// back whole.
std::string WithoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

// ---------------------------------------------------------------- base

TAbstractPlainFileSystem::~TAbstractPlainFileSystem() {
  // Files close themselves; a temporary disk file is deleted with it.
  while (!files_.empty()) files_.pop_back();
}

// Ignores letter case and compares with the name the file object was made with. Callers must pass
// the same form: the full path for disk and temporary files, the bare name for memory and
// container files.
TAbstractFile* TAbstractPlainFileSystem::FindOpen(const std::string& name) const {
  std::string lower = AnsiLower(name);
  for (const auto& f : files_)
    if (AnsiLower(f->FileName()) == lower) return f.get();
  return nullptr;
}

// Called only after Open has succeeded. If Open throws, the caller's unique_ptr destroys the file
// and files_ never sees it.
TAbstractFile* TAbstractPlainFileSystem::Adopt(std::unique_ptr<TAbstractFile> file) {
  files_.push_back(std::move(file));
  return files_.back().get();
}

// Destroys the object, so every pointer to it is dead afterwards. A pointer that is not in the
// list, null included, is ignored.
void TAbstractPlainFileSystem::Free(TAbstractFile* file) {
  auto it = std::find_if(files_.begin(), files_.end(), [file](const auto& f) { return f.get() == file; });
  if (it != files_.end()) files_.erase(it);
}

void TAbstractPlainFileSystem::CloseFile(TAbstractFile* file) {
  Free(file);
}

// ---------------------------------------------------------------- disk

TDiskPlainFileSystem::TDiskPlainFileSystem(const std::string& directory, int storeMode)
    : TAbstractPlainFileSystem(directory, storeMode), directory_(directory) {
  // "data" becomes "data/", while an empty directory stays empty, since a lone slash would name
  // the root.
  if (!directory_.empty() && directory_.back() != '/' && directory_.back() != '\\') directory_ += '/';
}

TAbstractFile* TDiskPlainFileSystem::OpenFile(const std::string& name, bool create, bool readOnly,
                                              bool exclusive) {
  // Open files are known by their path here, as the table engine names them.
  std::string path = PathOf(name);
  if (FindOpen(path) != nullptr)
    throw Exception("TDiskPlainFileSystem.OpenFile - File \"" + path + "\" is already open.");
  auto file = std::make_unique<TDiskFile>(path, exclusive, readOnly, this);
  file->Open(create);
  return Adopt(std::move(file));
}

bool TDiskPlainFileSystem::DeleteFile(const std::string& name) {
  // The hf:: is needed: without it the name would find this member function, not the platform one.
  // The same holds for the other calls written this way.
  return hf::DeleteFile(PathOf(name));
}

bool TDiskPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  return hf::RenameFile(PathOf(oldName), PathOf(newName));
}

bool TDiskPlainFileSystem::FileExists(const std::string& name) {
  return hf::FileExists(PathOf(name));
}

void TDiskPlainFileSystem::GetFileNames(const std::string& extension, std::vector<std::string>& list) {
  list.clear();
  std::vector<DirectoryEntry> entries;
  // A directory that cannot be listed gives an empty list, not an exception.
  if (!ListDirectory(directory_, &entries)) return;
  // Sorted by name so that the result does not depend on the order in which the platform lists
  // entries.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const DirectoryEntry& e : entries)
    if (!e.isDirectory && TDIRArray::MatchesPattern(e.name, "*" + extension))
      list.push_back(WithoutExtension(e.name));
}

// ---------------------------------------------------------------- temporary

TAbstractFile* TTemporaryPlainFileSystem::OpenFile(const std::string& name, bool create, bool readOnly,
                                                   bool exclusive) {
  if (TAbstractFile* open = FindOpen(PathOf(name))) {
    // A reused file has to look freshly opened: emptied when the caller asked to create it, and
    // positioned at the start in either case. Its exclusive and readOnly settings stay those of
    // the first open.
    if (create) open->SetSize(0);
    open->Seek(0);
    return open;
  }
  auto file = std::make_unique<TDiskFile>(PathOf(name), exclusive, readOnly, this);
  // This mark makes the disk file go away together with its object, which DeleteFile below has to
  // allow for.
  file->SetTemporary(true);
  file->Open(create);
  return Adopt(std::move(file));
}

bool TTemporaryPlainFileSystem::DeleteFile(const std::string& name) {
  if (TAbstractFile* open = FindOpen(PathOf(name))) Free(open);
  // Freeing the open object may already have removed the disk file, and then there is nothing left
  // to delete. So what counts is that the file is gone; a name that never existed also gives true.
  return hf::DeleteFile(PathOf(name)) || !hf::FileExists(PathOf(name));
}

bool TTemporaryPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  if (TAbstractFile* open = FindOpen(PathOf(oldName))) Free(open);
  return hf::RenameFile(PathOf(oldName), PathOf(newName));
}

// ---------------------------------------------------------------- memory

TAbstractFile* TMemoryPlainFileSystem::OpenFile(const std::string& name, bool create, bool readOnly, bool) {
  // The content lives in the object held by files_, so opening a name again must return that
  // object to reach the data. Unlike a reused temporary file, it takes on the readOnly of the new
  // call.
  if (TAbstractFile* open = FindOpen(name)) {
    if (create) open->SetSize(0);
    open->Seek(0);
    open->SetReadOnly(readOnly);
    return open;
  }
  auto file = std::make_unique<TMemoryFile>(name, false, readOnly, this);
  file->Open(create);
  return Adopt(std::move(file));
}

bool TMemoryPlainFileSystem::DeleteFile(const std::string& name) {
  TAbstractFile* open = FindOpen(name);
  // There is no store behind files_: a name not found there does not exist, and freeing the object
  // is the whole deletion.
  if (open == nullptr) return false;
  Free(open);
  return true;
}

bool TMemoryPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  TAbstractFile* open = FindOpen(oldName);
  if (open == nullptr) return false;
  // Renamed in place, so the content and the pointers already handed out stay valid.
  open->SetFileName(newName);
  return true;
}

void TMemoryPlainFileSystem::GetFileNames(const std::string& extension, std::vector<std::string>& list) {
  list.clear();
  for (const auto& f : files_)
    if (AnsiLower(ExtensionOf(f->FileName())) == AnsiLower(extension)) list.push_back(f->FileName());
}

// ---------------------------------------------------------------- container

TCfsPlainFileSystem::TCfsPlainFileSystem(const std::string& name, bool create, bool inMemory, bool readOnly,
                                         TDatabaseFileMode fileMode, const std::string& password)
    : TAbstractPlainFileSystem(name, fsmCfs), readOnly_(readOnly), inMemory_(inMemory) {
  // Creating takes precedence over readOnly. An existing container opened read-only lets others
  // read and write it, while one opened for writing shuts out other writers.
  uint32_t mode = create     ? kCreateMode
                  : readOnly ? kOpenRead | kOpenShareDenyNone
                             : kOpenReadWrite | kOpenShareDenyWrite;
  ContainerPreset preset = PresetFor(fileMode);
  // Reached through the class and not through one container, so each construction replaces the
  // value set by the one before.
  TDIRManager::UniformThreshold() = preset.extentPageCount;
  // An exception from here leaves no file system behind; TPFSManager turns an hf::Exception into
  // null or false.
  cfs_ = std::make_unique<TCfsContainer>(TContainerOptions{.fileName = name,
                                                           .mode = mode,
                                                           .password = password,
                                                           .inMemory = inMemory,
                                                           .pageSize = preset.pageSize,
                                                           .extentPageCount = preset.extentPageCount});
}

TCfsPlainFileSystem::~TCfsPlainFileSystem() {
  // The files hold handles of the container: they go first.
  files_.clear();
}

TAbstractFile* TCfsPlainFileSystem::OpenFile(const std::string& name, bool create, bool readOnly,
                                             bool exclusive) {
  if (FindOpen(name) != nullptr)
    throw Exception("TCfsPlainFileSystem.OpenFile - File \"" + name + "\" is already open.");
  auto file = std::make_unique<TCfsFile>(name, exclusive, readOnly, this, *cfs_);
  file->Open(create);
  return Adopt(std::move(file));
}

void TCfsPlainFileSystem::GetFileNames(const std::string& extension, std::vector<std::string>& list) {
  list.clear();
  std::unordered_set<std::string> seen;
  TSearchRec rec;
  // A result of 0 means that rec holds a match; any other value ends the loop.
  for (int r = cfs_->FindFirst("\\*" + extension, 63, rec); r == 0; r = cfs_->FindNext(rec)) {
    if (rec.Attr & kAttrDirectory) continue;
    std::string name = WithoutExtension(rec.Name);
    // Names can coincide once the extension is cut: if T.dat and T.idx both match, T is listed
    // once, at its first place.
    if (seen.insert(name).second) list.push_back(name);
  }
  cfs_->FindClose(rec);
}

}  // namespace hf
