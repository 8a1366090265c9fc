#pragma once
// What the tray asks of the desktop: opening a file or page.
#include <string>

namespace korvel {

// Opens a file or web address with the user's choice of program (xdg-open);
// returns at once. A missing xdg-open is logged.
void open_with_desktop(const std::string& target);

}  // namespace korvel
