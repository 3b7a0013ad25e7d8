// The table model of a title grid: a QAbstractTableModel over a dataset's
// rows (GridRows), for a QTableView.
//
// Rows are read through the dataset's row read, so painting, scrolling and
// resizing never move the dataset's current record. The model follows the
// dataset's row events with the matching begin/end signals, keeping its own
// row count so that the count changes between them; a move of the current
// record is passed to OnCurrentMoved, which the view uses to select the row.
//
//   DatasetTableModel model(table, {{"Titel", "PC Cheat Title", 242}});
//   view.setModel(&model);
//
// Column titles are bold; a cell's tip is its whole text, for titles that the
// columns' described widths cut. data() never throws: a row that cannot be read
// shows empty cells, and the first such failure is passed to OnReadError.
// Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "browser/grid_rows.h"

namespace hf::app {

struct GridColumn {
  std::string field;  // the dataset field shown
  QString title;      // the column title
  int width;          // the column width in pixels
};

class DatasetTableModel : public QAbstractTableModel {
 public:
  DatasetTableModel(TDataSet& dataSet, std::vector<GridColumn> columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const std::vector<GridColumn>& Columns() const { return columns_; }
  GridRows& Rows() { return rows_; }

  // The dataset's current record is now row `row` (-1: none).
  std::function<void(int row)> OnCurrentMoved;
  // A row could not be read (the engine's message); called once.
  std::function<void(const std::string& message)> OnReadError;

 private:
  void Follow(TDataEvent event, int row);

  std::vector<GridColumn> columns_;
  GridRows rows_;
  int rowCount_ = 0;
  mutable bool readFailed_ = false;
};

}  // namespace hf::app
