// Fuzzes the hive file reader: any bytes must parse without a crash, and
// every value it keeps must read back through TRegistry without one.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto hive = std::make_shared<hf::RegistryHive>(hf::RegistryHive::Parse(bytes, "CP1252"));
  if (hive->Valid() && hive->KeyCount() > 0) {
    hf::TRegistry reg(hive);
    reg.SetRootKey("");
    for (const char* key :
         {"HKEY_LOCAL_MACHINE\\Software\\hintforge\\Base2004", "HKLM\\a", "HKEY_CURRENT_USER\\a"}) {
      if (!reg.OpenKey(key, false)) continue;
      for (const std::string& name : reg.GetValueNames()) {
        try {
          reg.ReadString(name);
        } catch (const hf::ERegistryException&) {
        }
        try {
          reg.ReadInteger(name);
        } catch (const hf::ERegistryException&) {
        }
      }
    }
  }
  return 0;
}
