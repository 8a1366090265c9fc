/*
 * Splits a Windows command line in two passes over one position p. The first pass takes the
 * program name: quotes only toggle grouping and backslashes stay literal. The second pass skips
 * blanks and builds each argument, counting every run of backslashes so that a quote after the run
 * decides how many survive.
 */
#include "app/command_line.h"

namespace korvel {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> result;
  size_t p = 0;

  std::u16string program;
  bool in_quotes = false;
  // The name ends at the first blank outside quotes, so "C:\My App\k.exe" --print gives C:\My
  // App\k.exe.
  for (; p < line.size() && (in_quotes || !is_blank(line[p])); ++p) {
    if (line[p] == u'"') {
      in_quotes = !in_quotes;
    } else {
      program.push_back(line[p]);
    }
  }
  result.push_back(std::move(program));

  in_quotes = false;
  for (;;) {
    while (p < line.size() && is_blank(line[p])) ++p;
    if (p == line.size()) break;

    std::u16string argument;
    for (;;) {
      size_t backslashes = 0;
      while (p < line.size() && line[p] == u'\\') {
        ++p;
        ++backslashes;
      }
      bool literal = true;
      if (p < line.size() && line[p] == u'"') {
        // An even run halves and the quote toggles grouping. An odd run also halves, rounding
        // down, and keeps the quote: three backslashes then a quote give one backslash and a
        // literal quote.
        if (backslashes % 2 == 0) {
          if (in_quotes && p + 1 < line.size() && line[p + 1] == u'"') {
            ++p;  // "" inside quotes: the second one is kept as a literal quote
          } else {
            literal = false;
            in_quotes = !in_quotes;
          }
        }
        // Halving applies only before a quote, so a\\b keeps both backslashes.
        backslashes /= 2;
      }
      argument.append(backslashes, u'\\');
      if (p == line.size() || (!in_quotes && is_blank(line[p]))) break;
      if (literal) argument.push_back(line[p]);
      ++p;
    }
    result.push_back(std::move(argument));
  }
  return result;
}

}  // namespace korvel
