// Fuzzes the part header, container header, bitmap and page readers: the
// input is a whole container file, opened read-only and read page by page.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/exception.h"
#include "container/cfs_container.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/hf_container_header_fuzz_" + std::to_string(getpid()) + ".edb";
  {
    auto f = hf::File::Open(path, hf::FileAccess::kReadWrite, hf::FileShare::kDenyNone,
                            hf::FileCreation::kCreateAlways);
    if (!f) return 0;
    f->Write(data, int64_t(size));
  }
  try {
    hf::TCfsContainer cfs({.fileName = path, .mode = 0x40, .password = "pw"});
    hf::TPageFileManager& pm = cfs.PageManager();
    hf::OwnedPage page(pm.PageDataSize());
    int32_t count = pm.PageCount() < 64 ? pm.PageCount() : 64;
    for (int32_t p = 1; p < count; ++p) {
      pm.ReadPage(page, p);
      pm.ReadPage(page, p, false, {}, 0);
    }
  } catch (const hf::Exception&) {
  }
  hf::DeleteFile(path);
  return 0;
}
