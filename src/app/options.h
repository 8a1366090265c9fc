#pragma once
// The run options: the command line is the receiver's only configuration.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "proto/datagram.h"

namespace korvel {

// A change to the Windows Firewall instead of a run (the installer and the tray
// ask for it elevated).
enum class FirewallChange { Allow, Remove };

struct RunOptions {
  uint16_t port = 47816;
  std::optional<SessionKey> key;
  std::optional<double> aspect;
  double speed = 1.0;
  bool print = false;
  bool bluetooth = true;
  bool background = false;
  bool tray = true;
  bool welcome = false;
  std::optional<FirewallChange> firewall_change;
};

// Parsing ended without options: an error message, or empty when help was asked for.
struct OptionsStop {
  std::string message;
};

// The UTF-8 arguments after the program name. An argument that is not valid
// UTF-8 is refused as "unknown option", shown with U+FFFD for the bad bytes.
std::variant<RunOptions, OptionsStop> parse_options(const std::vector<std::string>& arguments);

// The whole Windows command line (program name included). An argument that is
// not valid UTF-16 is refused as "unknown option", shown with U+FFFD.
std::variant<RunOptions, OptionsStop> parse_command_line(std::u16string_view whole_command_line);

// Where the session key is among the arguments: the positions of the values of
// "--key", read as the parser reads them (for hiding them once parsed).
std::vector<size_t> key_value_positions(const std::vector<std::string>& arguments);

// The help text, without a final line feed.
std::string help_text();

// Writes the stop's text to standard error; returns the exit status (2, or 0 for help).
int report_options_stop(const OptionsStop& stop);

}  // namespace korvel
