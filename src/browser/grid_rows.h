// The rows of a title grid, read from a dataset without moving it: what the
// window's table model shows, written against the dataset framework alone.
//
// A grid shows some fields of every row of the dataset in its current order.
// Reading row N goes through TDataSet::ReadRow, so painting, scrolling and
// resizing the grid never move the dataset's current record; the grid follows
// the dataset through its row events (inserted, removed, changed, current
// moved, reset), which this link passes on to OnRowEvent.
//
//   GridRows rows(table, {"Titel", "System"});
//   rows.OnRowEvent = [&](TDataEvent e, int row) { ... };   // the model's signals
//   std::string title = rows.CellText(5, 0);                   // UTF-8
//
// Cell texts are cached for the last rows read, since a grid asks for the
// same cells many times while it paints; every row event drops the cache.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataset/data_set.h"
#include "dataset/data_source.h"

namespace hf {

class GridRows : private TDataLink {
 public:
  GridRows(TDataSet& dataSet, std::vector<std::string> fieldNames);
  ~GridRows() override;

  int ColumnCount() const { return int(fieldNames_.size()); }
  // The rows of the dataset (0 while it is closed).
  int RowCount() const;
  // The text of column `column` in row `row`, UTF-8; "" for a null value or
  // a row that does not exist.
  std::string CellText(int row, int column) const;
  // The 0-based row of the dataset's current record, -1 when there is none.
  int CurrentRow() const;
  // Makes row `row` the dataset's current record (a click or a key in the
  // grid); nothing when it already is.
  void MoveTo(int row);

  // Called after the dataset's rows or current record changed: the event and
  // its 0-based row (see TDataEvent).
  std::function<void(TDataEvent event, int row)> OnRowEvent;

 private:
  void RowEvent(TDataEvent event, int row) override;
  void ActiveChanged() override;

  TDataSet& dataSet_;
  TDataSource source_;
  std::vector<std::string> fieldNames_;
  mutable std::unordered_map<int, std::vector<std::string>> cache_;  // row -> cell texts
};

}  // namespace hf
