/* The EZRTools driver's contract: its device interface class, its two control
 * codes and their request buffers. Each buffer travels both ways: the driver
 * writes its answer into the same bytes it received. Little-endian, no gaps
 * between fields. Plain C as well, for the test driver; contracts/driver_answer.h
 * says how the driver answers. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Device interface class of the EZRTools driver, written once as its hex
 * digits, from which both its GUID fields and the text that ends its device
 * paths are made: the two cannot disagree. */
#define EZR_TOOLS_INTERFACE_CLASS(make) make(1232175b, 1c34, 41fd, b1, 01, 34, 2d, 47, b8, 28, ac)
#define EZR_TOOLS_GUID_FIELDS(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  0x##a, 0x##b, 0x##c, { 0x##d0, 0x##d1, 0x##d2, 0x##d3, 0x##d4, 0x##d5, 0x##d6, 0x##d7 }
#define EZR_TOOLS_GUID_TEXT(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  "{" #a "-" #b "-" #c "-" #d0 #d1 "-" #d2 #d3 #d4 #d5 #d6 #d7 "}"
#define EZR_TOOLS_INTERFACE_CLASS_FIELDS EZR_TOOLS_INTERFACE_CLASS(EZR_TOOLS_GUID_FIELDS)
#define EZR_TOOLS_INTERFACE_CLASS_TEXT EZR_TOOLS_INTERFACE_CLASS(EZR_TOOLS_GUID_TEXT)

/* A control code of device type 0xFFF0, buffered transfer, any access. */
#define EZR_TOOLS_CONTROL_CODE(function) ((0xFFF0u << 16) | (0u << 14) | ((function) << 2) | 0u)
#define EZR_TOOLS_READ_MSR_CODE EZR_TOOLS_CONTROL_CODE(0xA01u)
#define EZR_TOOLS_READ_PCI_CONFIG_CODE EZR_TOOLS_CONTROL_CODE(0xA0Bu)

#pragma pack(push, 1)

typedef struct MsrReadRequest {
  uint32_t msrIndex;    /* in */
  uint32_t valueLow;    /* out */
  uint32_t valueHigh;   /* out */
  uint32_t secondExtra; /* in */
  uint32_t firstExtra;  /* in */
} MsrReadRequest;

typedef struct PciConfigReadRequest {
  uint8_t bus;      /* in */
  uint8_t device;   /* in */
  uint8_t function; /* in */
  uint8_t size;     /* in: bytes to read */
  uint8_t offset;   /* in: register offset in the function's space */
  uint8_t reserved;
  uint32_t value; /* out */
} PciConfigReadRequest;

#pragma pack(pop)

/* The PCI read sizes the driver serves: a byte, a word or a double word, the widths
 * configuration space is read in. A request of any other size is refused. */
static inline int ezrToolsPciSizeServed(uint8_t size) {
  return size == 1 || size == 2 || size == 4;
}

/* What a served read of `size` bytes hands back of a 32-bit register: its low bytes. */
static inline uint32_t ezrToolsPciValue(uint32_t registerValue, uint8_t size) {
  return size == 4 ? registerValue : registerValue & ((1u << (8u * size)) - 1u);
}

#ifdef __cplusplus
#define EZR_TOOLS_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define EZR_TOOLS_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif

EZR_TOOLS_STATIC_ASSERT(EZR_TOOLS_READ_MSR_CODE == 0xFFF02804u);
EZR_TOOLS_STATIC_ASSERT(EZR_TOOLS_READ_PCI_CONFIG_CODE == 0xFFF0282Cu);

EZR_TOOLS_STATIC_ASSERT(sizeof(MsrReadRequest) == 20);
EZR_TOOLS_STATIC_ASSERT(offsetof(MsrReadRequest, msrIndex) == 0);
EZR_TOOLS_STATIC_ASSERT(offsetof(MsrReadRequest, valueLow) == 4);
EZR_TOOLS_STATIC_ASSERT(offsetof(MsrReadRequest, valueHigh) == 8);
EZR_TOOLS_STATIC_ASSERT(offsetof(MsrReadRequest, secondExtra) == 12);
EZR_TOOLS_STATIC_ASSERT(offsetof(MsrReadRequest, firstExtra) == 16);

EZR_TOOLS_STATIC_ASSERT(sizeof(PciConfigReadRequest) == 10);
EZR_TOOLS_STATIC_ASSERT(offsetof(PciConfigReadRequest, bus) == 0);
EZR_TOOLS_STATIC_ASSERT(offsetof(PciConfigReadRequest, device) == 1);
EZR_TOOLS_STATIC_ASSERT(offsetof(PciConfigReadRequest, function) == 2);
EZR_TOOLS_STATIC_ASSERT(offsetof(PciConfigReadRequest, size) == 3);
EZR_TOOLS_STATIC_ASSERT(offsetof(PciConfigReadRequest, offset) == 4);
EZR_TOOLS_STATIC_ASSERT(offsetof(PciConfigReadRequest, reserved) == 5);
EZR_TOOLS_STATIC_ASSERT(offsetof(PciConfigReadRequest, value) == 6);

#ifdef __cplusplus
#include <bit>
#include <cstdint>

#include "contracts/guid.h"

static_assert(std::endian::native == std::endian::little,
              "the driver's buffers are little-endian, like the host's integers");

inline constexpr std::uint32_t kReadMsrCode = EZR_TOOLS_READ_MSR_CODE;
inline constexpr std::uint32_t kReadPciConfigCode = EZR_TOOLS_READ_PCI_CONFIG_CODE;
// The driver's device interface class.
inline constexpr GuidRecord kToolsInterfaceClass = {EZR_TOOLS_INTERFACE_CLASS_FIELDS};

namespace driver_requests_detail {
constexpr std::uint64_t hexValue(const char* text, int from, int digits) {
  std::uint64_t value = 0;
  for (int i = from; i < from + digits; ++i) {
    const char c = text[i];
    value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}
constexpr bool textIsClass(const char* text, const GuidRecord& guid) {
  constexpr int kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  bool same = text[0] == '{' && text[9] == '-' && text[14] == '-' && text[19] == '-' &&
              text[24] == '-' && text[37] == '}' && text[38] == '\0' &&
              hexValue(text, 1, 8) == guid.data1 && hexValue(text, 10, 4) == guid.data2 &&
              hexValue(text, 15, 4) == guid.data3;
  for (int i = 0; i < 8; ++i) same = same && hexValue(text, kByteAt[i], 2) == guid.data4[i];
  return same;
}
}  // namespace driver_requests_detail
// The text the device paths end with is the class's, field by field.
static_assert(driver_requests_detail::textIsClass(EZR_TOOLS_INTERFACE_CLASS_TEXT,
                                                  kToolsInterfaceClass));
#endif
