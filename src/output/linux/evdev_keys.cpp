/*
 * Looks up Linux input event codes for the remote's macOS key codes in three fixed tables of
 * (remote code, event code) pairs: modifiers, ordinary keys and media keys. Each public function
 * searches one table and returns no value for a code the table lacks, so unmapped keys are left to
 * the caller.
 */
#include "output/linux/evdev_keys.h"

#include <linux/input-event-codes.h>

#include <array>
#include <utility>
#include <vector>

namespace korvel {
namespace {

using Row = std::pair<uint16_t, uint16_t>;

// 0x37 maps to right Control and 0x36 to left Meta, unlike the other modifiers, which keep their
// side.
constexpr std::array<Row, 5> kModifiers{{
    {0x36, KEY_LEFTMETA}, {0x37, KEY_RIGHTCTRL}, {0x38, KEY_LEFTSHIFT}, {0x3A, KEY_LEFTALT}, {0x3B, KEY_LEFTCTRL},
}};

// Codes missing from this table, such as 0x0A and 0x34, have no event code.
constexpr std::array<Row, 73> kKeys{{
    {0x00, KEY_A},          {0x01, KEY_S},         {0x02, KEY_D},          {0x03, KEY_F},
    {0x04, KEY_H},          {0x05, KEY_G},         {0x06, KEY_Z},          {0x07, KEY_X},
    {0x08, KEY_C},          {0x09, KEY_V},         {0x0B, KEY_B},          {0x0C, KEY_Q},
    {0x0D, KEY_W},          {0x0E, KEY_E},         {0x0F, KEY_R},          {0x10, KEY_Y},
    {0x11, KEY_T},          {0x12, KEY_1},         {0x13, KEY_2},          {0x14, KEY_3},
    {0x15, KEY_4},          {0x16, KEY_6},         {0x17, KEY_5},          {0x18, KEY_EQUAL},
    {0x19, KEY_9},          {0x1A, KEY_7},         {0x1B, KEY_MINUS},      {0x1C, KEY_8},
    {0x1D, KEY_0},          {0x1E, KEY_RIGHTBRACE}, {0x1F, KEY_O},         {0x20, KEY_U},
    {0x21, KEY_LEFTBRACE},  {0x22, KEY_I},         {0x23, KEY_P},          {0x24, KEY_ENTER},
    {0x25, KEY_L},          {0x26, KEY_J},         {0x27, KEY_APOSTROPHE}, {0x28, KEY_K},
    {0x29, KEY_SEMICOLON},  {0x2A, KEY_BACKSLASH}, {0x2B, KEY_COMMA},      {0x2C, KEY_SLASH},
    {0x2D, KEY_N},          {0x2E, KEY_M},         {0x2F, KEY_DOT},        {0x30, KEY_TAB},
    {0x31, KEY_SPACE},      {0x32, KEY_GRAVE},     {0x33, KEY_BACKSPACE},  {0x35, KEY_ESC},
    {0x60, KEY_F5},         {0x61, KEY_F6},        {0x62, KEY_F7},         {0x63, KEY_F3},
    {0x64, KEY_F8},         {0x65, KEY_F9},        {0x67, KEY_F11},        {0x6D, KEY_F10},
    {0x6F, KEY_F12},        {0x73, KEY_HOME},      {0x74, KEY_PAGEUP},     {0x75, KEY_DELETE},
    {0x76, KEY_F4},         {0x77, KEY_END},       {0x78, KEY_F2},         {0x79, KEY_PAGEDOWN},
    {0x7A, KEY_F1},         {0x7B, KEY_LEFT},      {0x7C, KEY_RIGHT},      {0x7D, KEY_DOWN},
    {0x7E, KEY_UP},
}};

// Media codes are the remote's own small numbers, not key codes. For example, 16 maps to
// KEY_PLAYPAUSE.
constexpr std::array<Row, 6> kMedia{{
    {0, KEY_VOLUMEUP}, {1, KEY_VOLUMEDOWN}, {7, KEY_MUTE}, {16, KEY_PLAYPAUSE}, {17, KEY_NEXTSONG}, {18, KEY_PREVIOUSSONG},
}};

template <size_t N>
std::optional<uint16_t> find(const std::array<Row, N>& table, uint16_t code) {
  // A linear scan that returns the first match. Each remote code appears once per table, so order
  // does not matter.
  for (const auto& [from, to] : table) {
    if (from == code) return to;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> modifier_event_code(uint16_t code) { return find(kModifiers, code); }
// For example, 0x24 gives KEY_ENTER and 0x0A gives no value.
std::optional<uint16_t> key_event_code(uint16_t code) { return find(kKeys, code); }
std::optional<uint16_t> media_event_code(uint16_t code) { return find(kMedia, code); }

}  // namespace korvel
