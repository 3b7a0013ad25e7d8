/*
 * Supplies the fixed two-line notice, separated by CR LF, for update buttons.
 */
#include "browser/update_availability.h"

namespace hf {

std::string UpdateRunNotAvailable() {
  return "The update of HintForge-DataBase is not available in this version of the program.\r\n"
         "Nothing has been changed.";
}

}  // namespace hf
