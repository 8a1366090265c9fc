/*
 * Reads the JSON texts that remotes send into a session description or pointer settings, and
 * formats settings for log lines. Every text goes through parse. It first runs a SAX pass to find
 * numbers too large for a double, replaces each with 0 and records its place among the text's
 * numbers. It then builds the tree with those places set to plus or minus infinity. The field
 * readers take a key only when its type fits, and fall back to a default otherwise.
 */
#include "engine/remote_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace korvel {
namespace {

using nlohmann::json;

// Reads a text without building anything, to find the first number that lies
// beyond the double range: nlohmann's parser refuses the whole text there.
class OverflowFinder final : public json::json_sax_t {
 public:
  // The overflowing number itself is never delivered, so at an overflow stop this count equals
  // that number's zero-based place among all the text's numbers.
  size_t numbers = 0;                  // numbers read before the stop
  std::optional<size_t> overflow_end;  // where the overflowing number ends, if that stopped it
  std::string overflow_token;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return counted(); }
  bool number_unsigned(number_unsigned_t) override { return counted(); }
  bool number_float(number_float_t, const string_t&) override { return counted(); }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Every error ends the pass by returning false. Only an overflow records its position and token,
  // so any other error leaves overflow_end empty and ends the loop in parse.
  bool parse_error(std::size_t position, const std::string& token, const json::exception& error) override {
    constexpr int kNumberOverflow = 406;
    if (error.id == kNumberOverflow) {
      overflow_end = position;
      overflow_token = token;
    }
    return false;
  }

 private:
  bool counted() {
    numbers += 1;
    return true;
  }
};

// A number beyond the double range (1e400, a 400-digit integer) reads as plus or
// minus infinity, so that the text's other keys still count: each such number is
// replaced by 0 and its place among the text's numbers remembered, then the tree
// is built with those numbers set to infinity.
std::optional<json> parse(std::string_view text) {
  std::string copy(text);
  std::map<size_t, double> infinite;  // by the number's place among the text's numbers
  for (;;) {
    OverflowFinder finder;
    json::sax_parse(copy, &finder);
    const std::string& token = finder.overflow_token;
    // The loop ends when the pass hit no overflow. The size checks keep the start arithmetic below
    // from underflowing when position and token disagree.
    if (!finder.overflow_end || token.empty() || token.size() > *finder.overflow_end) break;
    const size_t start = *finder.overflow_end - token.size();
    // The text is edited only when the token sits exactly before the reported end.
    if (copy.compare(start, token.size(), token) != 0) break;
    // The sign comes from the token's first character, so "-1e400" becomes minus infinity.
    infinite[finder.numbers] = token.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    // One overflowing number is cut down to the single digit 0 per pass: "[1e999, 2]" becomes "[0,
    // 2]" with infinite[0] set. It is still one number, so the places of later numbers do not
    // shift, and n such numbers take n + 1 passes.
    copy.erase(start + 1, token.size() - 1);
    copy[start] = '0';
  }
  size_t numbers = 0;
  // This counts number values in text order, as the SAX pass did, so its count lines up with the
  // keys recorded in infinite.
  const json::parser_callback_t with_infinities = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::value && parsed.is_number()) {
      if (const auto found = infinite.find(numbers); found != infinite.end()) parsed = found->second;
      numbers += 1;
    }
    return true;
  };
  // With exceptions off, an invalid text gives a discarded value instead of throwing. The callback
  // is passed only when some number was replaced.
  json value = json::parse(copy, infinite.empty() ? nullptr : with_infinities, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> non_empty_string(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string text = found->get<std::string>();
  // An empty string counts as if the key were absent.
  if (text.empty()) return std::nullopt;
  return text;
}

bool boolean_or(const json& object, const char* key, bool fallback) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

PointerStyle style_of(const json& object) {
  const auto found = object.find("style");
  if (found == object.end() || !found->is_string()) return PointerStyle::Arrow;
  const auto& name = found->get_ref<const std::string&>();
  if (name == "halo") return PointerStyle::Halo;
  if (name == "spot") return PointerStyle::Spot;
  if (name == "dot") return PointerStyle::Dot;
  return PointerStyle::Arrow;
}

float size_of(const json& object) {
  constexpr float kDefault = 4.0f;
  const auto found = object.find("size");
  if (found == object.end() || !found->is_number()) return kDefault;
  const double size = found->get<double>();
  if (!std::isfinite(size)) return kDefault;
  // Finite sizes are clamped to 1..8: 20 gives 8 and 0.5 gives 1. Infinity, which parse gives for
  // a value like 1e400, falls back to 4.
  return static_cast<float>(std::clamp(size, 1.0, 8.0));
}

std::optional<uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

Rgb color_of(const json& object) {
  constexpr Rgb kWhite{255, 255, 255};
  const auto found = object.find("color");
  if (found == object.end() || !found->is_string()) return kWhite;
  std::string_view text = found->get_ref<const std::string&>();
  // All leading '#' characters are skipped, so "##ff0000" reads too. When the text is all '#',
  // find gives npos and the min keeps the removal within the text.
  text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
  if (text.size() != 6) return kWhite;
  Rgb color{};
  for (size_t i = 0; i < 3; ++i) {
    const auto high = hex_digit(text[2 * i]);
    const auto low = hex_digit(text[2 * i + 1]);
    if (!high || !low) return kWhite;
    // Each digit pair is one byte, high digit first: "ff8000" gives 255, 128 and 0 in order.
    color[i] = static_cast<uint8_t>(*high << 4 | *low);
  }
  return color;
}

}  // namespace

std::optional<std::string> hello_description(std::string_view text) {
  const std::optional<json> value = parse(text);
  if (!value) return std::nullopt;
  // Valid JSON that is not an object gives an empty description rather than nothing.
  if (!value->is_object()) return std::string();
  const auto name = non_empty_string(*value, "name");
  const auto model = non_empty_string(*value, "model");
  // The name comes with the model in parentheses, and a missing model leaves "name ()". With no
  // name the result is the model alone, or an empty string.
  if (name) return *name + " (" + model.value_or("") + ")";
  return model.value_or("");
}

std::optional<BigPointerMessage> parse_big_pointer(std::string_view text) {
  const std::optional<json> value = parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  BigPointerMessage message;
  const auto find = value->find("find");
  // A true find key wins and the other keys are not read. A find key that is false or not a
  // boolean leaves the settings path.
  if (find != value->end() && find->is_boolean() && find->get<bool>()) {
    message.find = true;
    return message;
  }
  // Each missing or mistyped key falls back on its own: off, arrow, size 4, white, fade on.
  message.settings = PointerSettings{
      .on = boolean_or(*value, "on", false),
      .style = style_of(*value),
      .size = size_of(*value),
      .color = color_of(*value),
      .fade = boolean_or(*value, "fade", true),
  };
  return message;
}

std::string shortest_float(float value) {
  char text[32];
  // 32 characters are more than the shortest form of any float needs.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string pointer_settings_text(const PointerSettings& settings) {
  if (!settings.on) return "off";
  return std::string(pointer_style_name(settings.style)) + ", size " + shortest_float(settings.size);
}

}  // namespace korvel
