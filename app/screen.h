// The ring of the three screens and how the soft buttons page through it.
#pragma once

#include <cstdint>
#include <optional>

enum class Screen { title, processor, clocks };

// The soft-button words, each compared with the whole word: forward and back.
constexpr std::uint32_t kForwardWord = 8;
constexpr std::uint32_t kBackWord = 4;
// Every change of screen waits this long before the new screen's first frame.
constexpr std::uint32_t kScreenChangePauseMs = 500;

// Forward: title, processor, clocks, title; back the other way round.
constexpr Screen forwardOf(Screen screen) {
  switch (screen) {
    case Screen::title:
      return Screen::processor;
    case Screen::processor:
      return Screen::clocks;
    case Screen::clocks:
      break;
  }
  return Screen::title;
}

constexpr Screen backOf(Screen screen) {
  switch (screen) {
    case Screen::title:
      return Screen::clocks;
    case Screen::processor:
      return Screen::title;
    case Screen::clocks:
      break;
  }
  return Screen::processor;
}

// The screen that `word` pages to from `current`; none for every other word.
constexpr std::optional<Screen> pagedTo(Screen current, std::uint32_t word) {
  if (word == kForwardWord) return forwardOf(current);
  if (word == kBackWord) return backOf(current);
  return std::nullopt;
}
