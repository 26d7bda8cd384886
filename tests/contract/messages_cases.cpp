// System message texts.
#include <cstring>
#include <string>

#include "tests/contract/backend.h"

namespace {

struct MessageCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t languageId;
  const char* part;  // a part of the text; nullptr: no text
};

using SystemMessagesContract = ContractCaseTest<MessageCase>;

TEST_P(SystemMessagesContract, TextOfTheCodeInTheLanguage) {
  const MessageCase& c = GetParam();
  char* text = reinterpret_cast<char*>(0x1);
  const std::uint32_t length = platform::systemMessageText(c.code, c.languageId, &text);
  if (c.part == nullptr) {
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(text, nullptr);
  } else {
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, std::strlen(text));
    // Each system words the texts its own way (Wine: "RPC server
    // unavailable."); the key words and the line end are common.
    EXPECT_NE(std::string(text).find(c.part), std::string::npos) << text;
    EXPECT_EQ(std::string(text).substr(length - 2), "\r\n") << text;
  }
  platform::freeSystemMessage(text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemMessagesContract,
                         ::testing::Values(MessageCase{"rpcUserDefault", 1722, 0x400, "RPC server"},
                                           MessageCase{"rpcNeutral", 1722, 0, "RPC server"},
                                           MessageCase{"rpcEnglishUs", 1722, 0x409, "RPC server"},
                                           MessageCase{"accessDenied", 5, 0x400, "denied"},
                                           // Its text has an insert ("%1"): with the
                                           // fixed flags and no arguments, no text.
                                           MessageCase{"textWithInsert", 193, 0x400, nullptr},
                                           MessageCase{"unknownCode", 0x2FFFFFFF, 0x400, nullptr},
                                           MessageCase{"notACode", 0xDEADBEEF, 0x400, nullptr}),
                         CaseName());

TEST(MessageTextsContract, FreeingNullIsAccepted) { platform::freeSystemMessage(nullptr); }

}  // namespace
