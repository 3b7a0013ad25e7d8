/*
 * Serves a data set's rows as UTF-8 cell text, reading a row once and answering its other columns
 * from a cache. Data set events reach OnRowEvent after the cache has been emptied where needed.
 * Rows count from 0 here, record numbers from 1.
 */
#include "browser/grid_rows.h"

#include "common/code_page.h"

namespace hf {
namespace {

// Enough for a few screens of rows; the cache starts over when full.
constexpr size_t kCachedRows = 512;

}  // namespace

GridRows::GridRows(TDataSet& dataSet, std::vector<std::string> fieldNames)
    : dataSet_(dataSet), source_(&dataSet), fieldNames_(std::move(fieldNames)) {
  SetDataSource(&source_);
}

GridRows::~GridRows() {
  // Detaches before source_ is destroyed, so the base class is not left pointing at it.
  SetDataSource(nullptr);
}

int GridRows::RowCount() const {
  return dataSet_.Active() ? dataSet_.RecordCount() : 0;
}

std::string GridRows::CellText(int row, int column) const {
  if (column < 0 || column >= ColumnCount() || !dataSet_.Active()) return "";
  auto it = cache_.find(row);
  if (it == cache_.end()) {
    std::vector<std::string> cells;
    bool read = dataSet_.ReadRow(row, [&] {
      for (const std::string& name : fieldNames_) {
        TField& field = dataSet_.FieldByName(name);
        cells.push_back(field.IsNull() ? std::string() : SystemCodePage().ToUtf8(field.AsString()));
      }
    });
    // A failed read is not cached, so the next call tries again.
    if (!read) return "";
    if (cache_.size() >= kCachedRows) cache_.clear();
    it = cache_.emplace(row, std::move(cells)).first;
  }
  return it->second[size_t(column)];
}

int GridRows::CurrentRow() const {
  if (!dataSet_.Active() || dataSet_.IsEmpty()) return -1;
  // Record 1 is row 0; MoveTo adds the 1 back.
  return dataSet_.RecNo() - 1;
}

void GridRows::MoveTo(int row) {
  if (!dataSet_.Active() || row < 0 || row == CurrentRow()) return;
  dataSet_.SetRecNo(row + 1);
}

void GridRows::RowEvent(TDataEvent event, int row) {
  // Moving the current record changes no cell text, so the cached rows stay valid.
  if (event != TDataEvent::deCurrentMoved) cache_.clear();
  if (OnRowEvent) OnRowEvent(event, row);
}

void GridRows::ActiveChanged() {
  cache_.clear();
  if (OnRowEvent) OnRowEvent(TDataEvent::deRowsReset, -1);
}

}  // namespace hf
