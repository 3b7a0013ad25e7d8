/*
 * Answers registry queries from a hive in memory through one open key. OpenKey sets current_ to a
 * key inside the hive, and the typed readers go through Value, which searches that key alone and
 * gives null when none is open. current_ stays usable because hive_ shares ownership of the hive
 * it points into.
 */
#include "platform/registry.h"

#include "common/byte_order.h"
#include "platform/case_fold.h"

namespace hf {
namespace {

// The trailing separator keeps the key SOFTWARE itself out of the redirection; only keys below it
// match.
const char kSoftware[] = "software\\";

}  // namespace

TRegistry::TRegistry(std::shared_ptr<const RegistryHive> hive)
    : hive_(hive ? std::move(hive) : std::make_shared<const RegistryHive>()) {}

const RegistryHive::Key* TRegistry::Find(const std::string& key) const {
  std::string relative = RegistryHive::NormalizeKeyPath(key);
  if (relative.empty()) return nullptr;
  std::string root = RegistryHive::NormalizeKeyPath(root_);
  if (FoldCase(root) == "hkey_local_machine" && FoldCase(relative).rfind(kSoftware, 0) == 0) {
    // The first 8 characters are "SOFTWARE" as the caller wrote it and position 9 lies past the
    // separator, so "SOFTWARE\hintforge" is tried as
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\hintforge".
    std::string redirected = root + "\\" + relative.substr(0, 8) + "\\Wow6432Node\\" + relative.substr(9);
    if (const RegistryHive::Key* k = hive_->FindKey(redirected)) return k;
  }
  return hive_->FindKey(root + "\\" + relative);
}

bool TRegistry::OpenKey(const std::string& key, bool /*canCreate*/) {
  // A failed open also drops the key that was open before.
  current_ = Find(key);
  return current_ != nullptr;
}

bool TRegistry::KeyExists(const std::string& key) const {
  return Find(key) != nullptr;
}

std::string TRegistry::CurrentPath() const {
  return current_ ? current_->path : std::string();
}

const RegistryValue* TRegistry::Value(const std::string& name) const {
  if (!current_) return nullptr;
  auto it = current_->values.find(FoldCase(name));
  return it == current_->values.end() ? nullptr : &it->second;
}

bool TRegistry::ValueExists(const std::string& name) const {
  return Value(name) != nullptr;
}

std::optional<uint32_t> TRegistry::GetDataType(const std::string& name) const {
  const RegistryValue* v = Value(name);
  if (!v) return std::nullopt;
  return v->type;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (current_)
    for (const auto& [folded, name] : current_->valueNames) names.push_back(name);
  return names;
}

std::string TRegistry::ReadString(const std::string& name) const {
  const RegistryValue* v = Value(name);
  if (!v) return std::string();
  if (v->type != kRegSz && v->type != kRegExpandSz)
    throw ERegistryException("Invalid data type for '" + name + "'");
  // Conversion stops at the first zero unit, so the stored terminator does not reach the string.
  return Utf16LeToUtf8(v->data.data(), v->data.size());
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  const RegistryValue* v = Value(name);
  if (!v) throw ERegistryException("Failed to get data for '" + name + "'");
  // The size is tested as well as the type, since a "hex(4):" line can store fewer than the four
  // bytes read below.
  if (v->type != kRegDword || v->data.size() != 4)
    throw ERegistryException("Invalid data type for '" + name + "'");
  return GetI32(v->data.data());
}

}  // namespace hf
