// The SQLCipher side of the update benchmark, as its own program: SQLCipher
// and SQLite export the same symbols, so they cannot share one.
//   update_sqlcipher_peer FILE M N KEY SYNC NOCASE
//     ->  {"merge": s, "changed": c, "appended": a}
// SYNC and NOCASE are 0 or 1 (see RunSqlMerge).
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "update_workload.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: update_sqlcipher_peer FILE M N KEY SYNC NOCASE\n");
    return 2;
  }
  std::remove(argv[1]);
  hf::bench::MergeResult r =
      hf::bench::RunSqlMerge(argv[1], uint32_t(std::atoi(argv[2])), uint32_t(std::atoi(argv[3])), argv[4],
                             std::strcmp(argv[5], "1") == 0, std::strcmp(argv[6], "1") == 0);
  char head[16] = {};
  if (FILE* f = std::fopen(argv[1], "rb")) {
    std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  std::remove(argv[1]);
  if (std::memcmp(head, "SQLite format 3", 15) == 0) {
    std::fprintf(stderr, "the database was not enciphered\n");
    return 1;
  }
  std::printf("{\"merge\": %.6f, \"changed\": %d, \"appended\": %d}\n", r.seconds, r.changed, r.appended);
  return r.seconds < 0 ? 1 : 0;
}
