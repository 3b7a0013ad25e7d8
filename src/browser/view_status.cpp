/*
 * Builds the status panel texts from a view's current record, converting field bytes to UTF-8.
 */
#include "browser/view_status.h"

#include "common/code_page.h"

namespace hf {
namespace {

std::string FieldText(TDataSet& view, const std::string& name) {
  // Checked first because an empty view has no record whose field could be read.
  if (view.IsEmpty()) return "";
  TField& field = view.FieldByName(name);
  return field.IsNull() ? std::string() : SystemCodePage().ToUtf8(field.AsString());
}

}  // namespace

std::string PositionText(TDataSet& view) {
  return "Cheat " + std::to_string(view.RecNo()) + " / " + std::to_string(view.RecordCount());
}

// Only the console kind reads the dataset; the other two texts are fixed.
std::string SystemText(IssueKind kind, TDataSet& view) {
  switch (kind) {
    case IssueKind::kPc:
      return "System: PC-Cheat";
    case IssueKind::kWalk:
      return "System: PC-Walk";
    case IssueKind::kConsole:
      return "System: " + FieldText(view, "System");
  }
  return "";
}

// A key press outside the console view skips the system panel, so its earlier text stays.
void UpdateStatus(StatusPanels& panels, IssueKind kind, TDataSet& view, const std::string& selectedField,
                  GridInput input) {
  panels.title = FieldText(view, selectedField);
  panels.position = PositionText(view);
  if (input == GridInput::kClick || kind == IssueKind::kConsole) panels.system = SystemText(kind, view);
}

}  // namespace hf
