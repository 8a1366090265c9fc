#include "output/linux/us_layout.h"

#include <linux/input-event-codes.h>

#include <iterator>
#include <utility>

namespace korvel {
namespace {

constexpr std::pair<uint16_t, char> kKeys[] = {
    {KEY_1, '1'},          {KEY_2, '2'},           {KEY_3, '3'},         {KEY_4, '4'},          {KEY_5, '5'},
    {KEY_6, '6'},          {KEY_7, '7'},           {KEY_8, '8'},         {KEY_9, '9'},          {KEY_0, '0'},
    {KEY_MINUS, '-'},      {KEY_EQUAL, '='},       {KEY_LEFTBRACE, '['}, {KEY_RIGHTBRACE, ']'}, {KEY_SEMICOLON, ';'},
    {KEY_APOSTROPHE, '\''}, {KEY_GRAVE, '`'},      {KEY_BACKSLASH, '\\'}, {KEY_COMMA, ','},     {KEY_DOT, '.'},
    {KEY_SLASH, '/'},      {KEY_SPACE, ' '},
};

// Letter keys in alphabetical order.
constexpr uint16_t kLetters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                   KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                   KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};

}  // namespace

std::optional<char32_t> us_layout_character(uint16_t code) {
  for (size_t i = 0; i < std::size(kLetters); ++i) {
    if (kLetters[i] == code) return static_cast<char32_t>(U'a' + i);
  }
  for (const auto& [key, c] : kKeys) {
    if (key == code) return static_cast<char32_t>(c);
  }
  return std::nullopt;
}

}  // namespace korvel
