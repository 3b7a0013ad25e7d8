// The state of the main window's edition box ("[ Database installed ] ") and
// of the update page's data-directory field, as plain data the desktop
// program draws: one row per edition in the box's order with its caption, a
// presence label ("Yes" at start, "No" when the edition was absent at window
// creation) and a hidden check mark; below the rows the hidden label
// Label28 " Succsessful ". Edit3 holds the data directory of the last
// installed edition read, later that of the edition an update run writes.
//
//   EditionBox box = ReadEditionBox(registry);     // main window creation
//   box.MarkWritten(*FindEdition("Base2004"));     // after an edition was written
//
// Not thread-safe; the main window owns it.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "updater/edition_registry.h"

namespace hf {

struct EditionBoxRow {
  const Edition* edition;
  std::string caption;            // " HintForge-Database 2004"
  std::string presence = "Yes";   // the presence label
  bool checkMarkVisible = false;  // the edition was written
  bool undone = false;            // its last update was undone
};

struct EditionBox {
  static constexpr const char* kCaption = "[ Database installed ] ";
  static constexpr const char* kSuccessLabel = " Succsessful ";  // Label28, spelt as the window shows it

  std::vector<EditionBoxRow> rows;   // Editions() order
  bool successLabelVisible = false;  // Label28
  std::string dataDirectory;         // Edit3

  // Shows the edition's check mark and Label28.
  void MarkWritten(const Edition& edition);
  // Marks the row: its last update was undone (its check mark goes, and
  // Label28 with the last one).
  void MarkUndone(const Edition& edition);
  const EditionBoxRow& Row(const Edition& edition) const;
};

// The box as main window creation fills it: every edition read in the
// box's order; Edit3 ends with the last installed edition's directory.
EditionBox ReadEditionBox(TRegistry& registry);

// The start screen's question: is any edition installed?
bool AnyEditionInstalled(TRegistry& registry);

}  // namespace hf
