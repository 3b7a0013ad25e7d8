// RIrodEzurArurodo: building and using the table's indexes.
#include <algorithm>
#include <cstring>

#include "common/ascii_case.h"
#include "common/byte_order.h"
#include "common/exception.h"
#include "common/short_string.h"
#include "tableengine/data_manager.h"
#include "tableengine/data_manager_internal.h"
#include "tableengine/tbl_codec.h"

namespace hf {

// Keeps the .idx file in step with the index arrays in memory, which do the index work themselves.
// Loading hands them the whole file and saves again at once when they ask for a rewrite. Adding or
// deleting an index changes memory first and then rewrites the file, unless the caller puts the
// saving off.
void RIrodEzurArurodo::LoadIndexes() {
  std::vector<uint8_t> bytes = idx_->ReadAll();
  bool rewrite = indexes_->Load(bytes);
  if (rewrite && !readOnly_) SaveIndexes();
}

void RIrodEzurArurodo::SaveIndexes() {
  Guard guard(*this);
  // Without an index file, or in a read-only table, index changes stay in memory and no error is
  // raised.
  if (!idx_ || readOnly_) return;
  // The change counter of the table header is saved along with the indexes.
  std::vector<uint8_t> bytes = indexes_->Save(header_.changeCounter);
  if (!idx_->WriteAt(0, bytes.data(), int64_t(bytes.size())))
    throw Exception("Error in RIrodEzurArurodo.SaveIndexes - cannot write the index file." +
                    idx_->FailureCause());
  // Cutting after the write removes the tail of a longer earlier image.
  idx_->SetSize(int64_t(bytes.size()));
}

void RIrodEzurArurodo::AddIndex(const std::string& name, const std::string& fields, bool dontSave,
                                const std::string& caseInsFields, const std::string& descFields,
                                uint8_t options) {
  Guard guard(*this);
  indexes_->AddIndex(name, fields, caseInsFields, descFields, options);
  if (!dontSave) SaveIndexes();
}

int RIrodEzurArurodo::DeleteIndex(const std::string& name, bool dontSave) {
  Guard guard(*this);
  if (!opened_ || !indexes_) throw Exception("Error in RIrodEzurArurodo.DeleteIndex - table is not opened.");
  int position = indexes_->DeleteIndex(name);
  if (!dontSave) SaveIndexes();
  return position;
}

std::string RIrodEzurArurodo::CreateTemporaryIndex(const std::string& fields, const std::string& descFields,
                                                   const std::string& caseInsFields) {
  Guard guard(*this);
  // A temporary index is not saved here.
  return indexes_->CreateTemporaryIndex(fields, descFields, caseInsFields, context_->randomNumber);
}

}  // namespace hf
