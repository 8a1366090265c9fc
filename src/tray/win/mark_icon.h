#pragma once
// The mark as a Windows icon.
#include <windows.h>

#include "tray/mark.h"

namespace korvel {

// An icon of the mark at the system's small-icon size, or nullptr when it can't be
// made. The caller destroys it (DestroyIcon).
HICON draw_mark(bool connected, bool dark);

// The icon for an already rasterised image (32-bit colour with alpha, empty mask).
HICON make_mark_icon(const MarkImage& image);

}  // namespace korvel
