/*
 * Turns the driver's text log back into values that tests can compare, either as parsed request
 * records or as a count of lines equal to a given text. Both functions read the whole log again on
 * each call and keep no state between calls.
 */
#include "tests/windows/driver/driver_log.h"

#include <sstream>

std::vector<LoggedRequest> loggedRequests(std::size_t from) {
  std::vector<LoggedRequest> requests;
  const std::vector<std::string> log = readDriverLog();
  for (std::size_t i = from; i < log.size(); ++i) {
    const std::string& line = log[i];
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "ioctl") continue;
    LoggedRequest request;
    while (words >> word) {
      if (word.rfind("code=", 0) == 0) {
        request.code = static_cast<std::uint32_t>(std::stoul(word.substr(5), nullptr, 16));
      } else if (word.rfind("in=", 0) == 0) {
        request.inLength = static_cast<std::uint32_t>(std::stoul(word.substr(3)));
      } else if (word.rfind("out=", 0) == 0) {
        request.outLength = static_cast<std::uint32_t>(std::stoul(word.substr(4)));
      } else if (word.rfind("bytes=", 0) == 0) {
        // An empty input leaves nothing after the equals sign, and std::stoul would throw on that.
        if (word.size() > 6) {
          request.bytes.push_back(
              static_cast<std::uint8_t>(std::stoul(word.substr(6), nullptr, 16)));
        }
      } else if (word == "accepted" || word == "refused") {
        request.accepted = word == "accepted";
      } else {
        // Words without a known prefix are the input's further bytes: "bytes=42 00 01" gives
        // three.
        request.bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
      }
    }
    requests.push_back(request);
  }
  return requests;
}

int countLogEntries(const std::string& entry) {
  int count = 0;
  for (const std::string& line : readDriverLog()) count += line == entry ? 1 : 0;
  return count;
}
