// The two request buffers of the EZRTools driver and their control codes.
// Each buffer travels both ways: the driver writes its answer into the same
// bytes it received. Little-endian, no gaps between fields.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

static_assert(std::endian::native == std::endian::little,
              "the driver's buffers are little-endian, like the host's integers");

// Device interface class of the EZRTools driver.
inline constexpr platform::Guid kToolsDriverInterfaceClass = {
    0x1232175B, 0x1C34, 0x41FD, {0xB1, 0x01, 0x34, 0x2D, 0x47, 0xB8, 0x28, 0xAC}};

// A control code of device type 0xFFF0, buffered transfer, any access.
constexpr std::uint32_t toolsControlCode(std::uint32_t function) {
  constexpr std::uint32_t kDeviceType = 0xFFF0;
  constexpr std::uint32_t kMethodBuffered = 0;
  constexpr std::uint32_t kAnyAccess = 0;
  return (kDeviceType << 16) | (kAnyAccess << 14) | (function << 2) | kMethodBuffered;
}

inline constexpr std::uint32_t kReadMsrCode = toolsControlCode(0xA01);
inline constexpr std::uint32_t kReadPciConfigCode = toolsControlCode(0xA0B);
static_assert(kReadMsrCode == 0xFFF02804);
static_assert(kReadPciConfigCode == 0xFFF0282C);

#pragma pack(push, 1)

struct MsrReadRequest {
  std::uint32_t msrIndex = 0;     // in
  std::uint32_t valueLow = 0;     // out
  std::uint32_t valueHigh = 0;    // out
  std::uint32_t secondExtra = 0;  // in
  std::uint32_t firstExtra = 0;   // in
};

struct PciConfigReadRequest {
  std::uint8_t bus = 0;       // in
  std::uint8_t device = 0;    // in
  std::uint8_t function = 0;  // in
  std::uint8_t size = 0;      // in: bytes to read
  std::uint8_t offset = 0;    // in: register offset in the function's space
  std::uint8_t reserved = 0;  //
  std::uint32_t value = 0;    // out
};

#pragma pack(pop)

static_assert(sizeof(MsrReadRequest) == 20);
static_assert(offsetof(MsrReadRequest, msrIndex) == 0);
static_assert(offsetof(MsrReadRequest, valueLow) == 4);
static_assert(offsetof(MsrReadRequest, valueHigh) == 8);
static_assert(offsetof(MsrReadRequest, secondExtra) == 12);
static_assert(offsetof(MsrReadRequest, firstExtra) == 16);

static_assert(sizeof(PciConfigReadRequest) == 10);
static_assert(offsetof(PciConfigReadRequest, bus) == 0);
static_assert(offsetof(PciConfigReadRequest, device) == 1);
static_assert(offsetof(PciConfigReadRequest, function) == 2);
static_assert(offsetof(PciConfigReadRequest, size) == 3);
static_assert(offsetof(PciConfigReadRequest, offset) == 4);
static_assert(offsetof(PciConfigReadRequest, reserved) == 5);
static_assert(offsetof(PciConfigReadRequest, value) == 6);
