// The ring of the three screens and how the soft buttons page through it.
#pragma once

#include <cstdint>
#include <optional>

// In the ring's forward order.
enum class Screen { title, processor, clocks };
constexpr int kScreenCount = 3;

// The soft-button words, each compared with the whole word: forward and back.
constexpr std::uint32_t kForwardWord = 8;
constexpr std::uint32_t kBackWord = 4;
// Every change of screen waits this long before the new screen's first frame.
constexpr std::uint32_t kScreenChangePauseMs = 500;

// Forward: title, processor, clocks, title; back the other way round.
constexpr Screen stepsOn(Screen screen, int steps) {
  const int position =
      (static_cast<int>(screen) + steps % kScreenCount + kScreenCount) % kScreenCount;
  return static_cast<Screen>(position);
}

// The screen that `word` pages to from `current`; none for every other word.
constexpr std::optional<Screen> pagedTo(Screen current, std::uint32_t word) {
  if (word == kForwardWord) return stepsOn(current, 1);
  if (word == kBackWord) return stepsOn(current, -1);
  return std::nullopt;
}

static_assert(pagedTo(Screen::title, kForwardWord) == Screen::processor &&
              pagedTo(Screen::processor, kForwardWord) == Screen::clocks &&
              pagedTo(Screen::clocks, kForwardWord) == Screen::title &&
              pagedTo(Screen::title, kBackWord) == Screen::clocks &&
              pagedTo(Screen::clocks, kBackWord) == Screen::processor &&
              pagedTo(Screen::processor, kBackWord) == Screen::title &&
              !pagedTo(Screen::title, kForwardWord | kBackWord));
