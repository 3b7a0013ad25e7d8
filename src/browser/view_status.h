// The main window's status bar while a view is used: panel 0 the position
// ("Cheat 3 / 120", the prefix is "Cheat " in all three views), panel 1 the
// system ("System: PC-Cheat", "System: PC-Walk", or "System: " and the
// console entry's System field), panel 2 the selected title.
//
// A click in a grid sets all three panels; a key in the PC cheats or
// walkthroughs grid sets panels 0 and 2 and leaves panel 1 as it was; in the
// console grid a key sets all three. Entering any other page than the PC
// cheats view clears them.
//
//   StatusPanels panels;
//   UpdateStatus(panels, IssueKind::kConsole, table, "Titel", GridInput::kClick);
//
// Texts are UTF-8. Main thread only (reads the dataset).
#pragma once

#include <string>

#include "dataset/data_set.h"
#include "issue/issue_tables.h"

namespace hf {

struct StatusPanels {
  static constexpr int kWidths[3] = {100, 140, 300};
  std::string position;  // panel 0
  std::string system;    // panel 1
  std::string title;     // panel 2
  void Clear() { *this = {}; }
};

enum class GridInput {
  kClick,  // a cell click
  kKey,    // a key going down or up
};

// "Cheat " + record number + " / " + record count.
std::string PositionText(TDataSet& view);
// Panel 1 of a view on a click.
std::string SystemText(IssueKind kind, TDataSet& view);

// The panels after `input` in the grid of `kind`, whose selected column
// shows the field `selectedField` of the current record.
void UpdateStatus(StatusPanels& panels, IssueKind kind, TDataSet& view, const std::string& selectedField,
                  GridInput input);

}  // namespace hf
