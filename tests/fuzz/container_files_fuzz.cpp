// Fuzzes the directory and file map loaders and the file operations on top
// of them: the input is a whole container file, opened in memory (so that
// writes stay in memory) and walked, read, grown, shrunk and pruned.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/exception.h"
#include "container/cfs_container.h"
#include "platform/file.h"

namespace {

void Walk(hf::TCfsContainer& cfs, const std::string& dir, int depth, int& budget) {
  if (depth > 4) return;
  hf::TSearchRec rec;
  std::vector<std::string> names, dirs;
  for (int r = cfs.FindFirst(dir + "\\*.*", 63, rec); r == 0 && budget-- > 0; r = cfs.FindNext(rec))
    ((rec.Attr & hf::kAttrDirectory) ? dirs : names).push_back(dir + "\\" + rec.Name);
  cfs.FindClose(rec);
  std::vector<uint8_t> buffer(70000);
  for (const std::string& name : names) {
    int h = cfs.FileOpen(name, 0x22);
    if (h < 0) continue;
    cfs.FileRead(h, buffer.data(), int64_t(buffer.size()));
    cfs.FileSeek(h, 5000, hf::SeekOrigin::kBegin);
    cfs.FileWrite(h, "fuzz", 4);
    cfs.FileSetSize(h, 100);
    cfs.FileClose(h);
    cfs.RenameFile(name, name + "x");
    cfs.DeleteFile(name + "x");
  }
  for (const std::string& d : dirs) Walk(cfs, d, depth + 1, budget);
  int h = cfs.FileOpen(dir + "\\new.dat", hf::kCreateMode);
  if (h >= 0) {
    cfs.FileWrite(h, buffer.data(), 9000);
    cfs.FileClose(h);
    if (!dirs.empty()) cfs.ReplaceFile(dir + "\\new.dat", dirs[0]);  // refused: a directory
    cfs.ReplaceFile(dir + "\\new.dat", dir + "\\old.dat");
  }
  if (!dirs.empty()) cfs.DeleteFile(dirs[0]);  // refused while it holds entries
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/hf_container_files_fuzz_" + std::to_string(getpid()) + ".edb";
  {
    auto f = hf::File::Open(path, hf::FileAccess::kReadWrite, hf::FileShare::kDenyNone,
                            hf::FileCreation::kCreateAlways);
    if (!f) return 0;
    f->Write(data, int64_t(size));
  }
  try {
    hf::TCfsContainer cfs({.fileName = path, .inMemory = true});
    int budget = 200;
    Walk(cfs, "", 0, budget);
  } catch (const hf::Exception&) {
  }
  hf::DeleteFile(path);
  return 0;
}
