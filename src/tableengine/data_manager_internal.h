// What the data manager's files share and nothing else needs: the lock
// guard of a table, the file extensions, the corruption message.
#pragma once

#include <string>

#include "common/exception.h"
#include "tableengine/data_manager.h"

namespace hf {

inline constexpr const char* kDat = ".dat";
inline constexpr const char* kIdx = ".idx";
inline constexpr const char* kBif = ".bif";
inline constexpr const char* kBdf = ".bdf";

[[noreturn]] inline void Corrupt(const std::string& table, const std::string& what) {
  throw Exception("Table is corrupted - " + what + ". TableName = " + table);
}

// What is wrong with record recNo when its slot in the .dat file is blank.
inline std::string BlankRecordText(int32_t recNo) {
  return "record " + std::to_string(recNo) + " of the data file is blank (its slot holds no record)";
}

// Holds the table lock and counts the nested entries.
class RIrodEzurArurodo::Guard {
 public:
  explicit Guard(RIrodEzurArurodo& m) : m_(m) {
    m_.mutex_.lock();
    ++m_.entryCount_;
  }
  ~Guard() {
    --m_.entryCount_;
    m_.mutex_.unlock();
  }

 private:
  RIrodEzurArurodo& m_;
};

}  // namespace hf
