// Identification of the processor: vendor and family, power-management class
// and the choice of the process-wide voltage and multiplier tables.
#pragma once

#include <cstdint>

#include "cpu/code_tables.h"

class ToolsDriver;

class ProcessorInfo {
 public:
  // Identifies at once; `driver` is used, never owned, and must outlive this.
  explicit ProcessorInfo(ToolsDriver* driver);

  // The applet's support test: vendor "AuthenticEZR", family 0Fh exactly.
  bool isFamily0F() const;
  // A fresh register read each call; false without one when not family 0Fh.
  bool revisionLevelAtLeast5();
  // Fresh register reads each call; 0 without one for the desktop class.
  std::uint8_t currentFidCode();
  std::uint8_t currentVidCode();

  // Lookups in the current tables. Besides table values: 0.0 when there is
  // nothing to look up, -1.0 for a code not in the table, -2.0 for a code
  // the whole-step table leaves out.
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

 public:
  // 1 when voltsForVid takes a tenth of a volt off the table's value.
  std::uint8_t subtractTenthVolt = 0;
};

// The process-wide table choice shared by every ProcessorInfo; nullptr is
// none, the state at process start.
VoltageTable currentVoltageTable();
MultiplierTable currentMultiplierTable();
void setCurrentVoltageTable(VoltageTable table);
void setCurrentMultiplierTable(MultiplierTable table);
// Back to the start state (none of either).
void resetCodeTableChoice();
