#pragma once
// Text typed as Unicode keyboard records.
#include <string_view>
#include <vector>

#include "output/input_record.h"

namespace korvel {

// Line feed is Return, carriage return is skipped, everything else goes as
// UTF-16 code units. Each byte that is not UTF-8 counts as U+FFFD.
std::vector<InputRecord> text_records(std::string_view utf8);

}  // namespace korvel
