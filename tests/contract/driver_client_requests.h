// What the driver client sends for each kind of read and what it makes of
// the answer: one table that the native suite holds the client to on the
// emulated machine and the Windows suite on the test driver under Wine.
// The registers are those of tests/windows/driver/test.profile.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "hw/tools_driver.h"

namespace driver_contract {

struct ClientRead {
  const char* name = "";
  bool msr = false;  // else a configuration-space read
  // msr
  std::uint32_t index = 0;
  std::uint32_t firstExtra = 0;
  std::uint32_t secondExtra = 0;
  // configuration space
  std::uint8_t bus = 0, device = 0, function = 0, size = 0, offset = 0;
  // What the driver receives: the code, both lengths, the whole input.
  std::uint32_t code = 0;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> sent;
  std::uint64_t value = 0;  // what the client hands back
};

inline void PrintTo(const ClientRead& read, std::ostream* out) { *out << read.name; }

inline std::uint64_t readThrough(ToolsDriver& driver, const ClientRead& read) {
  return read.msr
             ? driver.readMsr(read.index, read.firstExtra, read.secondExtra)
             : driver.readPciConfig(read.bus, read.device, read.function, read.size, read.offset);
}

inline ClientRead msrRead(const char* name, std::uint32_t index, std::uint32_t firstExtra,
                          std::uint32_t secondExtra, std::uint64_t value) {
  ClientRead read;
  read.name = name;
  read.msr = true;
  read.index = index;
  read.firstExtra = firstExtra;
  read.secondExtra = secondExtra;
  read.code = 0xFFF02804;
  read.length = 20;
  auto put = [&read](std::uint32_t word) {
    for (int i = 0; i < 4; ++i) read.sent.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  };
  // The index, the answer's two words as zeros, the second extra word, then the first.
  put(index);
  put(0);
  put(0);
  put(secondExtra);
  put(firstExtra);
  read.value = value;
  return read;
}

inline ClientRead pciRead(const char* name, std::uint8_t bus, std::uint8_t device,
                          std::uint8_t function, std::uint8_t size, std::uint8_t offset,
                          std::uint32_t value) {
  ClientRead read;
  read.name = name;
  read.bus = bus;
  read.device = device;
  read.function = function;
  read.size = size;
  read.offset = offset;
  read.code = 0xFFF0282C;
  read.length = 10;
  // The address, the reserved byte and the answer's word as zeros.
  read.sent = {bus, device, function, size, offset, 0, 0, 0, 0, 0};
  read.value = value;
  return read;
}

inline const std::vector<ClientRead>& clientReads() {
  static const std::vector<ClientRead> kReads = {
      msrRead("msr_both_halves", 0xC0010042, 0, 0, 0x8765432112345678ull),
      msrRead("msr_extra_words_at_their_own_offsets", 0xC001001E, 0x11223344, 0x55667788, 0x62),
      msrRead("msr_the_machine_does_not_name", 0x00000010, 0, 0, 0),
      pciRead("pci_double_word", 0, 24, 2, 4, 0x94, 0xA1B2C3D4),
      pciRead("pci_link_register", 0, 24, 0, 4, 0x88, 1570),
      pciRead("pci_word", 0, 24, 2, 2, 0x94, 0xC3D4),
      pciRead("pci_byte", 0, 24, 2, 1, 0x94, 0xD4),
      pciRead("pci_no_such_function", 0, 25, 2, 4, 0x94, 0xFFFFFFFF),
  };
  return kReads;
}

}  // namespace driver_contract
