// TRegistry: reads keys and values of a registry hive, the way the program
// reads its editions' keys.
//
//   auto hive = std::make_shared<RegistryHive>(RegistryHive::Load(path));
//   TRegistry reg(hive);                       // root: HKEY_LOCAL_MACHINE
//   if (reg.OpenKey("SOFTWARE\\hintforge\\Base2004", true)) {
//     std::string dir = reg.ReadString("Cheat");   // throws on a mistyped value
//     int32_t count = reg.ReadInteger("Zahl");      // throws when missing or mistyped
//     reg.CloseKey();
//   }
//
// The hive is read-only: we never write the hive file of a running Wine, so
// OpenKey does not create a missing key even when asked to; it then fails,
// which the callers treat exactly like the empty key a create would give.
//
// The editions are 32-bit programs. On a 64-bit system (a Wine "win64"
// prefix, or an export from 64-bit Windows) their view of
// HKEY_LOCAL_MACHINE\SOFTWARE is redirected to SOFTWARE\Wow6432Node, so a key
// below SOFTWARE is looked up there first and then under its own path.
//
// Reading values (strings are UTF-8 here):
// - ReadString: a REG_SZ or REG_EXPAND_SZ value (the latter unexpanded); a
//   missing value reads as ""; any other type throws ERegistryException.
// - ReadInteger: a REG_DWORD of four bytes; a missing value or any other type
//   throws ERegistryException.
// Not thread-safe (it holds the open key); the hive itself may be shared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/exception.h"
#include "platform/registry_hive.h"

namespace hf {

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

class TRegistry {
 public:
  // A registry over `hive` (null: an empty hive, every key missing).
  explicit TRegistry(std::shared_ptr<const RegistryHive> hive);

  // "HKEY_LOCAL_MACHINE" (the default), "HKEY_CURRENT_USER", ...
  void SetRootKey(const std::string& root) { root_ = root; }
  const std::string& RootKey() const { return root_; }

  // Opens `key` below the root; true when it exists. `canCreate` is accepted
  // for the callers' sake and changes nothing (see above).
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key) { return OpenKey(key, false); }
  bool KeyExists(const std::string& key) const;
  void CloseKey() { current_ = nullptr; }
  bool HasOpenKey() const { return current_ != nullptr; }
  // The full path of the open key as the hive writes it; empty when none.
  std::string CurrentPath() const;

  bool ValueExists(const std::string& name) const;
  // The registry type number of a value of the open key, or nothing.
  std::optional<uint32_t> GetDataType(const std::string& name) const;
  // The raw value (strings UTF-16LE), or nothing.
  const RegistryValue* Value(const std::string& name) const;
  std::vector<std::string> GetValueNames() const;

  std::string ReadString(const std::string& name) const;
  int32_t ReadInteger(const std::string& name) const;

 private:
  const RegistryHive::Key* Find(const std::string& key) const;

  std::shared_ptr<const RegistryHive> hive_;
  std::string root_ = "HKEY_LOCAL_MACHINE";
  const RegistryHive::Key* current_ = nullptr;
};

}  // namespace hf
