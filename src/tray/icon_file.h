#pragma once
// The program's icon as an .ico file: the mark at every size Windows asks for,
// from Explorer's small list up to its largest view.
#include <cstdint>
#include <vector>

#include "tray/mark.h"

namespace korvel {

// The sizes in the program's icon, smallest first.
const std::vector<int>& program_icon_sizes();

// The mark as the program shows it: connected colours for a light background,
// the thicker variant below 25 pixels as in the tray.
std::vector<MarkImage> program_icon_images();

// An .ico file holding each image (at most 256 pixels) as a 32-bit bitmap with
// alpha and a mask that is set where the image is fully transparent.
std::vector<uint8_t> icon_file(const std::vector<MarkImage>& images);

}  // namespace korvel
