#include "standins/lcd_manager/button_script.h"

#include <charconv>
#include <limits>

namespace lcd_emulator {

namespace {

std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<ButtonScript> parseButtonScript(std::string_view text) {
  ButtonScript steps;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t at = item.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    const auto word = parseNumber(item.substr(0, at), std::numeric_limits<std::uint32_t>::max());
    const auto from = parseNumber(item.substr(at + 1), std::numeric_limits<std::uint64_t>::max());
    if (!word || !from) return std::nullopt;
    if (!steps.empty() && *from < steps.back().from) return std::nullopt;
    steps.push_back({static_cast<std::uint32_t>(*word), *from});
    if (comma == std::string_view::npos) return steps;
    text.remove_prefix(comma + 1);
  }
}

std::uint32_t buttonWordAt(const ButtonScript& script, std::uint64_t position) {
  std::uint32_t word = 0;
  for (const ButtonStep& step : script) {
    if (step.from > position) break;
    word = step.word;
  }
  return word;
}

// Title -> processor -> clocks -> title with button 8, then back with button
// 4: title -> clocks -> processor (its brand string still mid-scroll) ->
// title. The presses are counted in soft-button reads, not in time, so that
// the host's speed cannot move them: the title and clocks screens read once
// per frame, the processor screen ten times per scroll step. Frames 1-5 are
// the title screen, 6-7 the processor screen (one scroll step, left before
// the next), 8-11 clocks, 12-15 title, 16-19 clocks, 20 processor (scrolled
// on from where it was left), 21-24 title.
std::optional<ButtonWalk> namedWalk(std::string_view name) {
  if (name != "ring") return std::nullopt;
  return ButtonWalk{*parseButtonScript("8@5,0@6,8@20,0@21,8@24,0@25,4@28,0@29,4@32,0@34"), 24};
}

}  // namespace lcd_emulator
