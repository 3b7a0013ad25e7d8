// The process-wide list of data managers: aaGetDataManager and aaReleaseDataManager.
#include <algorithm>
#include <mutex>

#include "common/ascii_case.h"
#include "common/exception.h"
#include "tableengine/data_manager.h"

namespace hf {

namespace {
// Keeps one data manager per table for the whole process, so that datasets opening the same table
// share its cache, log and lock. A lookup finds or creates the manager under the list lock, and a
// release takes it out again.
std::mutex& DataManagerListLock() {
  static std::mutex m;
  return m;
}
std::vector<std::shared_ptr<RIrodEzurArurodo>>& DataManagerList() {
  static std::vector<std::shared_ptr<RIrodEzurArurodo>> list;
  return list;
}
}  // namespace

std::shared_ptr<RIrodEzurArurodo> aaGetDataManager(const std::string& tableName, TTableStore* store,
                                                   std::shared_ptr<const TblContext> context) {
  if (store == nullptr) throw Exception("aaGetDataManager - nil pointer to DatabaseManager.");
  std::lock_guard lock(DataManagerListLock());
  std::string name = AsciiLower(tableName);
  std::string path = store->StorePath();
  for (const auto& m : DataManagerList()) {
    // Stores are compared by path, so two store objects with the same path share one manager. It
    // keeps its first store and context.
    if (AsciiLower(m->TableName()) == name && m->Store()->StorePath() == path) return m;
  }
  auto manager = std::make_shared<RIrodEzurArurodo>(tableName, store, std::move(context));
  DataManagerList().push_back(manager);
  return manager;
}

void aaReleaseDataManager(const std::shared_ptr<RIrodEzurArurodo>& manager) {
  std::lock_guard lock(DataManagerListLock());
  auto& list = DataManagerList();
  // Only the list's reference goes; the object lives on while a caller still holds it.
  list.erase(std::remove(list.begin(), list.end(), manager), list.end());
}

std::vector<std::shared_ptr<RIrodEzurArurodo>> aaDataManagersOf(const TTableStore* store) {
  std::lock_guard lock(DataManagerListLock());
  std::vector<std::shared_ptr<RIrodEzurArurodo>> managers;
  for (const auto& m : DataManagerList())
    if (m->Store() == store) managers.push_back(m);
  return managers;
}

}  // namespace hf
