/*
 * Maps characters to US key positions and back. It uses two tables: the letters in alphabetical
 * order, and rows that pair a key's unshifted and shifted characters. Letters are handled by
 * offset arithmetic, and everything else by a linear scan of the rows.
 */
#include "output/linux/us_layout.h"

#include <linux/input-event-codes.h>

#include <iterator>

namespace korvel {
namespace {

// Each row: the unshifted and the shifted character of one key.
struct Row {
  char plain;
  char shifted;
  // Input event code of the key.
  uint16_t code;
};

// Space, line feed and tab have the same character in both columns, so the unshifted match wins
// and they never need Shift.
constexpr Row kRows[] = {
    {'1', '!', KEY_1},          {'2', '@', KEY_2},          {'3', '#', KEY_3},         {'4', '$', KEY_4},
    {'5', '%', KEY_5},          {'6', '^', KEY_6},          {'7', '&', KEY_7},         {'8', '*', KEY_8},
    {'9', '(', KEY_9},          {'0', ')', KEY_0},          {'-', '_', KEY_MINUS},     {'=', '+', KEY_EQUAL},
    {'[', '{', KEY_LEFTBRACE},  {']', '}', KEY_RIGHTBRACE}, {';', ':', KEY_SEMICOLON}, {'\'', '"', KEY_APOSTROPHE},
    {'`', '~', KEY_GRAVE},      {'\\', '|', KEY_BACKSLASH}, {',', '<', KEY_COMMA},     {'.', '>', KEY_DOT},
    {'/', '?', KEY_SLASH},      {' ', ' ', KEY_SPACE},      {'\n', '\n', KEY_ENTER},   {'\t', '\t', KEY_TAB},
};

// Letter keys in alphabetical order.
constexpr uint16_t kLetters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                   KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                   KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};

}  // namespace

std::optional<LayoutKey> us_layout_key(char32_t c) {
  // Offset arithmetic: 'c' - 'a' = 2, which picks KEY_C.
  if (c >= U'a' && c <= U'z') return LayoutKey{kLetters[c - U'a'], false};
  if (c >= U'A' && c <= U'Z') return LayoutKey{kLetters[c - U'A'], true};
  for (const Row& row : kRows) {
    // The plain column is tested before the shifted one, so a character present in both yields no
    // Shift.
    if (c == static_cast<char32_t>(row.plain)) return LayoutKey{row.code, false};
    if (c == static_cast<char32_t>(row.shifted)) return LayoutKey{row.code, true};
  }
  return std::nullopt;
}

std::optional<char32_t> us_layout_character(uint16_t code) {
  for (size_t i = 0; i < std::size(kLetters); ++i) {
    // The reverse lookup always gives the lowercase letter: KEY_C gives U'a' + 2 = 'c'.
    if (kLetters[i] == code) return static_cast<char32_t>(U'a' + i);
  }
  for (const Row& row : kRows) {
    // plain >= ' ' excludes the line feed and tab rows, so Enter and Tab give nothing while Space
    // gives ' '.
    if (row.code == code && row.plain >= ' ') return static_cast<char32_t>(row.plain);
  }
  return std::nullopt;
}

}  // namespace korvel
