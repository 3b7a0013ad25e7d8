// The SQLCipher side of the update benchmark, as its own program: SQLCipher
// and SQLite export the same symbols, so they cannot share one.
//   update_sqlcipher_peer build FILE M KEY NOCASE    ->  {"built": 1}
//   update_sqlcipher_peer merge FILE M N KEY NOCASE  ->  {"merge": s, "changed": c, "appended": a, "peakKb":
//   k}
// NOCASE is 0 or 1 (see RunSqlMerge). The merge changes FILE in place; its
// resident peak is this process's, which does nothing else.
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process_memory.h"
#include "update_workload.h"

namespace {

bool Enciphered(const char* path) {
  char head[16] = {};
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return got == sizeof head && std::memcmp(head, "SQLite format 3", 15) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool build = argc == 6 && std::strcmp(argv[1], "build") == 0;
  bool merge = argc == 7 && std::strcmp(argv[1], "merge") == 0;
  if (!build && !merge) {
    std::fprintf(stderr,
                 "usage: update_sqlcipher_peer build FILE M KEY NOCASE | merge FILE M N KEY NOCASE\n");
    return 2;
  }
  const char* path = argv[2];
  uint32_t m = uint32_t(std::atoi(argv[3]));
  if (build) {
    std::remove(path);
    bool ok = hf::bench::BuildSqlEdition(path, m, argv[4], std::strcmp(argv[5], "1") == 0);
    if (ok && !Enciphered(path)) {
      std::fprintf(stderr, "the database was not enciphered\n");
      return 1;
    }
    std::printf("{\"built\": %d}\n", ok ? 1 : 0);
    return ok ? 0 : 1;
  }
  hf::bench::MergeResult r =
      hf::bench::RunSqlMerge(path, m, uint32_t(std::atoi(argv[4])), argv[5], std::strcmp(argv[6], "1") == 0);
  std::printf("{\"merge\": %.6f, \"changed\": %d, \"appended\": %d, \"peakKb\": %ld}\n", r.seconds, r.changed,
              r.appended, hf::bench::ProcessMemoryKb("VmHWM"));
  return r.seconds < 0 ? 1 : 0;
}
