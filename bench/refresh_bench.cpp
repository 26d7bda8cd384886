// The drawing a clocks-screen refresh does: the background with the badge and
// four text lines. The screen refreshes back to back, so this bounds how much
// of each refresh the drawing itself takes.
#include <benchmark/benchmark.h>

#include "lcd/drawing.h"
#include "lcd/images.h"

namespace {

void BM_ClocksScreenDrawing(benchmark::State& state) {
  LcdFrame frame{};
  for (auto _ : state) {
    clearFrame(frame);
    mergeOverlay(frame, overlayImage);
    drawText("CORE Freq 2200 MHz", 2, 45, frame);
    drawText("Mem Freq 333 MHz", 15, 45, frame);
    drawText("<", 35, 110, frame);
    drawText(">", 35, 140, frame);
    drawText("HT Freq Not supported", 28, 45, frame);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ClocksScreenDrawing);

void BM_ScrollingBrand(benchmark::State& state) {
  LcdFrame frame{};
  const char* brand = "EZR Tarvo 64 Z2 Dual Core Mobile 4800+  ";
  for (auto _ : state) {
    drawScrollingText(brand, 2, 45, frame, 0);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ScrollingBrand);

}  // namespace
