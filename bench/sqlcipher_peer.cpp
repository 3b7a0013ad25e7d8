// The SQLCipher side of the table engine benchmark, as its own program:
// SQLCipher and SQLite export the same symbols, so they cannot share one.
//   edb_sqlcipher_peer FILE N KEY  ->  {"append": s, "locate": s, "walk": s}
//   edb_sqlcipher_peer FILE N KEY dataset
//     ->  {"locateTitel": s, "locateTwo": s, "locateNoIndex": s, "filteredWalk": s, "check": n}
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "edb_workload.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: edb_sqlcipher_peer FILE N KEY [dataset]\n");
    return 2;
  }
  std::remove(argv[1]);
  if (argc == 5) {
    hf::bench::DatasetTimings d =
        hf::bench::RunSqlDatasetCases(argv[1], uint32_t(std::atoi(argv[2])), argv[3]);
    std::printf(
        "{\"locateTitel\": %.6f, \"locateTwo\": %.6f, \"locateNoIndex\": %.6f, \"filteredWalk\": %.6f, "
        "\"check\": %llu}\n",
        d.locateTitel, d.locateTwo, d.locateNoIndex, d.filteredWalk,
        static_cast<unsigned long long>(d.check));
    std::remove(argv[1]);
    return 0;
  }
  hf::bench::Timings t = hf::bench::RunSqlWorkload(argv[1], uint32_t(std::atoi(argv[2])), argv[3]);
  // An enciphered database does not start with SQLite's plain header.
  char head[16] = {};
  if (FILE* f = std::fopen(argv[1], "rb")) {
    std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  if (std::memcmp(head, "SQLite format 3", 15) == 0) {
    std::fprintf(stderr, "the database was not enciphered\n");
    return 1;
  }
  std::printf("{\"append\": %.6f, \"locate\": %.6f, \"walk\": %.6f}\n", t.append, t.locate, t.walk);
  std::remove(argv[1]);
  return t.locate < 0 ? 1 : 0;
}
