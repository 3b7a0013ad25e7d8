#include "container/cfs_container.h"

#include "common/exception.h"
#include "container/password_block.h"
#include "platform/file.h"

namespace hf {

namespace {
constexpr uint32_t kReadOnlyLookMode = 0;  // read access, compatibility sharing
}

ContainerPreset PresetFor(TDatabaseFileMode mode) {
  switch (mode) {
    case dfmCompact: return {544, 2};
    case dfmLarge: return {8192, 16};
    default: return {4096, 8};
  }
}

TCfsContainer::TCfsContainer(const std::string& fileName, int64_t partSize, int extentPageCount, int pageSize,
                             const std::string& question, const std::string& answer, const std::string& password,
                             bool inMemory, uint32_t mode)
    : fileName_(fileName), mode_(mode), inMemory_(inMemory) {
  if (inMemory && mode == kCreateMode && hf::FileExists(fileName)) mode_ = mode = 2;
  if (mode != kCreateMode && !CheckPassword(fileName, password)) {
    std::string quoted;
    for (char c : fileName) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    throw Exception("TCfsContainer.Create - invalid password specified, file name = \"" + quoted + "\"");
  }
  pm_ = std::make_unique<TPageFileManager>(fileName, mode, password, question, answer, inMemory, pageSize,
                                           extentPageCount, partSize);
  password_ = password;
  fsm_ = std::make_unique<TFreeSpaceManager>(*pm_);
  readOnly_ = pm_->ReadOnly();
  exclusive_ = pm_->Exclusive();
  if (!IsEncrypted()) password_.clear();
}

TCfsContainer::~TCfsContainer() {
  try {
    if (pm_) pm_->Flush();
  } catch (...) {
  }
}

bool TCfsContainer::CheckPassword(const std::string& fileName, const std::string& password) {
  TPageFileManager pm(fileName, kReadOnlyLookMode, {}, {}, {}, false, 4096, 8, -1);
  if (pm.EncryptionType() == kEncryptionNone) return true;
  std::string key;
  return OpenPasswordBlock(pm.PasswordBlock(), password, key);
}

bool TCfsContainer::IsEncryptedFile(const std::string& fileName) {
  TPageFileManager pm(fileName, kReadOnlyLookMode, {}, {}, {}, false, 4096, 8, -1);
  return pm.EncryptionType() != kEncryptionNone;
}

bool TCfsContainer::AllocatePages(int count, int32_t hintPage, std::vector<int32_t>& pages, bool uniform) {
  lastError_ = 0;
  if (fsm_->GetPages(count, hintPage, pages, uniform)) return true;
  ReportError(kErrDiskFull);
  return false;
}

void TCfsContainer::ReportError(int code) {
  lastError_ = code;
  if (code == kErrDiskFull && OnDiskFull) OnDiskFull(*this);
}

}  // namespace hf
