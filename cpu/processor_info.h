// Identification of the processor: vendor and family, power-management class
// and the choice of the process-wide voltage and multiplier tables.
#pragma once

#include <cstdint>

class ToolsDriver;

class ProcessorInfo {
 public:
  explicit ProcessorInfo(ToolsDriver* driver);

  bool isFamily0F() const;
  bool revisionLevelAtLeast5();
  std::uint8_t currentFidCode();
  std::uint8_t currentVidCode();

  double multiplierForFid(std::uint8_t code) const;
  double voltsForVid(std::uint8_t code) const;

  // Identification results, read by tests and diagnostics.
  std::uint32_t leaf1Ebx = 0;
  std::uint32_t extLeaf1Ebx = 0;
  std::uint32_t signature = 0;
  std::uint32_t powerFlags = 0;
  std::uint8_t desktop = 0;
  std::uint8_t smallFormFactor = 0;
  std::uint8_t mobile = 0;
  std::uint8_t family0F = 0;
  char vendor[13] = {};

 private:
  void identify();
  std::uint32_t readRevisionLevel();

  ToolsDriver* driver;
  std::uint8_t subtractTenthVolt = 0;
};
