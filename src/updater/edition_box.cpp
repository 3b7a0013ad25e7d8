/*
 * Keeps the edition box's state as rows matched to editions by address. ReadEditionBox fills one
 * row per edition from the registry, and the marking methods then look up a row and adjust the
 * shared success label.
 */
#include "updater/edition_box.h"

#include <algorithm>

#include "common/exception.h"

namespace hf {

namespace {

// Deduces constness from `rows`, so one search serves both Row and the marking methods. A copied
// Edition matches no row and throws.
template <typename Rows>
auto& RowOf(Rows& rows, const Edition& edition) {
  auto it =
      std::find_if(rows.begin(), rows.end(), [&](const EditionBoxRow& r) { return r.edition == &edition; });
  if (it == rows.end()) throw Exception(std::string("No edition box row for ") + edition.keyName);
  return *it;
}

}  // namespace

const EditionBoxRow& EditionBox::Row(const Edition& edition) const {
  return RowOf(rows, edition);
}

void EditionBox::MarkWritten(const Edition& edition) {
  RowOf(rows, edition).checkMarkVisible = true;
  successLabelVisible = true;
}

void EditionBox::MarkUndone(const Edition& edition) {
  EditionBoxRow& row = RowOf(rows, edition);
  row.checkMarkVisible = false;
  row.undone = true;
  // Counted afresh over all rows, so the label stays while another edition still has its check
  // mark.
  successLabelVisible =
      std::any_of(rows.begin(), rows.end(), [](const EditionBoxRow& r) { return r.checkMarkVisible; });
}

EditionBox ReadEditionBox(TRegistry& registry) {
  EditionBox box;
  for (const Edition& edition : Editions()) {
    EditionBoxRow row{&edition, edition.caption};
    EditionInfo info = ReadEditionInfo(registry, edition.keyName);
    if (info.installed)
      box.dataDirectory = info.dataDirectory;
    else
      row.presence = "No";
    box.rows.push_back(row);
  }
  return box;
}

bool AnyEditionInstalled(TRegistry& registry) {
  return std::any_of(Editions().begin(), Editions().end(),
                     [&](const Edition& e) { return ReadEditionInfo(registry, e.keyName).installed; });
}

}  // namespace hf
