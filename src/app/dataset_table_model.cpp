/*
 * Presents a dataset's rows to Qt views as a table of text cells. Views pull cell texts through
 * the row reader, while changes arrive as row events in Follow, which announces them to the views.
 * Both sides depend on the cached row count, which has to agree with the signals sent so far.
 */
#include "app/dataset_table_model.h"

#include <QFont>

namespace hf::app {
namespace {

std::vector<std::string> FieldNames(const std::vector<GridColumn>& columns) {
  std::vector<std::string> names;
  for (const GridColumn& c : columns) names.push_back(c.field);
  return names;
}

}  // namespace

// The field names are taken from the member, since the parameter has already been moved from; this
// relies on columns_ being declared before rows_.
DatasetTableModel::DatasetTableModel(TDataSet& dataSet, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), rows_(dataSet, FieldNames(columns_)) {
  rowCount_ = rows_.RowCount();
  rows_.OnRowEvent = [this](TDataEvent event, int row) { Follow(event, row); };
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const {
  // Cells have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : rowCount_;
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const {
  // The tip shows a cell's whole text where the column's described width cuts it.
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid()) return {};
  try {
    return QString::fromStdString(rows_.CellText(index.row(), index.column()));
  } catch (const std::exception& e) {
    if (!readFailed_ && OnReadError) OnReadError(e.what());
    readFailed_ = true;
    return QString();
  }
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
  if (role == Qt::DisplayRole) return columns_[size_t(section)].title;
  if (role == Qt::FontRole) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  return {};
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DatasetTableModel::Follow(TDataEvent event, int row) {
  switch (event) {
    case TDataEvent::deRowInserted:
      beginInsertRows({}, row, row);
      // Appending to five rows announces row 5 and raises the count to 6 before the end call.
      ++rowCount_;
      endInsertRows();
      break;
    case TDataEvent::deRowRemoved:
      beginRemoveRows({}, row, row);
      --rowCount_;
      endRemoveRows();
      break;
    case TDataEvent::deRowChanged:
      emit dataChanged(index(row, 0), index(row, columnCount() - 1));
      break;
    case TDataEvent::deCurrentMoved:
      if (OnCurrentMoved) OnCurrentMoved(row);
      break;
    default:
      // Any other event counts as a change of the whole table, so the count is read afresh. A
      // reset makes views drop their selection, hence the current row is reported again
      // afterwards.
      beginResetModel();
      rowCount_ = rows_.RowCount();
      endResetModel();
      if (OnCurrentMoved) OnCurrentMoved(rows_.CurrentRow());
      break;
  }
}

}  // namespace hf::app
