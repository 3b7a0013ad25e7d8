/*
 * Records an error in the context before showing it, so the note exists while the box is open.
 */
#include "app/handler_guard.h"

#include "app/form_widgets.h"
#include "app/prompts.h"
#include "issue/issue_name.h"

namespace hf::app {

void ShowError(AppContext& context, QWidget* parent, const std::string& message) {
  context.problems.push_back(message);
  context.prompts->Message(parent, kApplicationTitle, Q(message), true);
}

}  // namespace hf::app
