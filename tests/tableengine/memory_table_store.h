// A TTableStore of named byte vectors for the table engine's tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "memory_table_file.h"
#include "tableengine/table_store.h"

namespace hf::test {

// Maps lower-cased names to shared byte vectors, and each open wraps the entry's vector in a new
// MemoryTableFile. Contents thus persist after a file object is destroyed, and a test can read or
// alter them through Bytes. The integer argument of the file methods is ignored, so the name alone
// identifies an entry.
class MemoryTableStore : public TTableStore {
 public:
  std::string StorePath() const override { return path; }
  std::unique_ptr<TableFile> OpenTableFile(const std::string& name, int, bool readOnly,
                                           bool create) override {
    std::string key = Key(name);
    if (create) {
      // A new vector replaces any existing entry instead of clearing it, so files already open
      // keep the old bytes.
      files[key] = std::make_shared<std::vector<uint8_t>>();
    } else if (!files.count(key)) {
      return nullptr;
    }
    auto file = std::make_unique<MemoryTableFile>(files[key]);
    file->readOnly = readOnly || allReadOnly;
    return file;
  }
  bool TableFileExists(const std::string& name, int) override { return files.count(Key(name)) != 0; }
  bool DeleteTableFile(const std::string& name, int) override { return files.erase(Key(name)) != 0; }
  bool RenameTableFile(const std::string& oldName, const std::string& newName, int) override {
    auto it = files.find(Key(oldName));
    if (it == files.end()) return false;
    // Holds the vector across the erase, which invalidates the iterator. Erasing before inserting
    // also lets a rename that changes only case keep its entry.
    auto bytes = it->second;
    files.erase(it);
    files[Key(newName)] = bytes;
    return true;
  }
  void SaveTableFile(const std::string&) override {}
  bool InTransaction() const override { return inTransaction; }

  // Throws std::out_of_range for an unknown name.
  std::vector<uint8_t>& Bytes(const std::string& name) { return *files.at(Key(name)); }
  static std::string Key(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }

  std::string path = "MEMORY";
  bool allReadOnly = false;
  bool inTransaction = false;
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files;
};

}  // namespace hf::test
