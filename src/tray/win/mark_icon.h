#pragma once
// The mark as a Windows icon.
#include <windows.h>

#include "tray/mark.h"

namespace korvel {

// The small-icon metric at the DPI of the monitor the taskbar is on (the
// primary one when there is no taskbar), which the notification area draws at.
int taskbar_small_icon_metric();

// An icon of the mark at that size, or nullptr when it can't be made. The
// caller destroys it (DestroyIcon).
HICON draw_mark(bool connected, bool dark);

// The icon for an already rasterised image (32-bit colour with alpha, empty mask).
HICON make_mark_icon(const MarkImage& image);

}  // namespace korvel
