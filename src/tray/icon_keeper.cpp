#include "tray/icon_keeper.h"

namespace korvel {

void IconKeeper::add() { present_ = shell_(IconCall::Add) || shell_(IconCall::Modify); }

void IconKeeper::refresh() {
  // A modify that fails means the icon has gone (the shell lost it): add it again.
  if (!present_ || !shell_(IconCall::Modify)) add();
}

void IconKeeper::retry() {
  if (!present_) add();
}

}  // namespace korvel
