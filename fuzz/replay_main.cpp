// Runs a fuzz target without libFuzzer, for compilers that have none: every seed file, then a
// fixed number of pseudo-random mutations of them. The seed of the mutations is fixed, so a
// run is the same every time and a failure reproduces.
//
//   replay [--mutations N] [--seed S] [--dict FILE] PATH...
//
// A PATH is a seed file or a folder of them. A failing property aborts the process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// The fuzz target linked into this program defines this. Its return value is ignored below, so a
// failed check has to end the process to be noticed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bounds mutated inputs only: a seed file runs at its full length, and a longer one is cut to this
// size by its first mutation step.
constexpr std::size_t kMaxInput = 4096;

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state moves by a fixed odd step and wraps at 64 bits, so it passes through every value
    // before repeating; the lines below only mix a copy of it. Any seed works, 0 included.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to bound - 1 (0 when bound is 0).
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : next() % bound; }

 private:
  std::uint64_t state_;
};

std::optional<Bytes> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty vector, which callers can tell from a file that would not open.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The entries of a libFuzzer dictionary: one quoted token a line, with \\, \" and \xNN escapes.
std::optional<std::vector<Bytes>> readDictionary(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<Bytes> tokens;
  for (std::string line; std::getline(in, line);) {
    // Taking the first and the last quote skips a name such as kw= in front of the token and lets
    // escaped quotes inside it pass without special care.
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    // With a single quote on the line both searches find the same position, so close <= open drops
    // it.
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    Bytes token;
    for (std::size_t i = open + 1; i < close; ++i) {
      // A backslash right before the closing quote has nothing to escape and is kept as a plain
      // byte.
      if (line[i] != '\\' || i + 1 >= close) {
        token.push_back(static_cast<std::uint8_t>(line[i]));
      } else if (line[i + 1] == 'x' && i + 3 < close && hexDigit(line[i + 2]) >= 0 &&
                 hexDigit(line[i + 3]) >= 0) {
        // \x41 becomes 4 * 16 + 1 = 65, the letter A.
        token.push_back(
            static_cast<std::uint8_t>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3])));
        i += 3;
      } else {
        // Takes the character after the backslash as it is, so an \x without two hex digits yields
        // just an x.
        token.push_back(static_cast<std::uint8_t>(line[++i]));
      }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
  }
  return tokens;
}

// Applies one randomly chosen change in place, or none when the input is too short for it. `seeds`
// must not be empty, because the splice indexes it unchecked; main makes sure of that.
void mutateOnce(Bytes& data, const std::vector<Bytes>& seeds, const std::vector<Bytes>& tokens,
                Random& random) {
  static constexpr std::uint8_t kInterestingBytes[] = {0,   1,   0x7F, 0x80, 0xFF, '\n', '\r', '\t',
                                                       ' ', '#', '0',  '9',  'x',  '@',  '-',  'F'};
  static constexpr std::uint32_t kInterestingWords[] = {
      0,  1,  0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 5,          6,
      42, 43, 159,         160,         0x15555555u, 0xEAAAAAABu};
  // Runs from 0 to size inclusive, so an insertion can also append; the erasing case has to rule
  // out the end itself.
  const std::size_t at = random.below(data.size() + 1);
  switch (random.below(8)) {
    case 0:
      if (!data.empty())
        data[random.below(data.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
      break;
    case 1:
      // The right side of an assignment is evaluated first, so the value is drawn before the
      // position with every compiler and runs stay repeatable.
      if (!data.empty()) data[random.below(data.size())] = static_cast<std::uint8_t>(random.next());
      break;
    case 2:
      if (!data.empty())
        data[random.below(data.size())] =
            kInterestingBytes[random.below(std::size(kInterestingBytes))];
      break;
    case 3: {
      const std::size_t count = 1 + random.below(8);
      for (std::size_t i = 0; i < count; ++i)
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at),
                    static_cast<std::uint8_t>(random.next()));
      break;
    }
    case 4:
      if (at < data.size()) {
        // Cut to what is left: at position 10 of 12 bytes, at most 2 are removed.
        const std::size_t count = std::min(data.size() - at, 1 + random.below(16));
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + count));
      }
      break;
    case 5:
      if (!data.empty()) {
        // Repeats a stretch of the input somewhere else in it.
        const std::size_t from = random.below(data.size());
        const std::size_t count = std::min(data.size() - from, 1 + random.below(64));
        // Copied first, since a vector may not insert a range of its own elements: growing could
        // move them away.
        const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(from),
                          data.begin() + static_cast<std::ptrdiff_t>(from + count));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
      }
      break;
    case 6: {
      // Splices in a stretch of another seed, or a dictionary token.
      const Bytes& source = !tokens.empty() && random.below(2) == 0
                                ? tokens[random.below(tokens.size())]
                                : seeds[random.below(seeds.size())];
      // An empty seed file is a valid seed but has nothing to splice.
      if (source.empty()) break;
      const std::size_t from = random.below(source.size());
      const std::size_t count = std::min(source.size() - from, 1 + random.below(64));
      // Short sources (the tokens) go in whole.
      const auto first =
          source.begin() + static_cast<std::ptrdiff_t>(source.size() <= 64 ? 0 : from);
      const auto last =
          source.size() <= 64 ? source.end() : first + static_cast<std::ptrdiff_t>(count);
      // `source` belongs to the seeds or tokens, never to `data`, so no copy is needed here.
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), first, last);
      break;
    }
    default:
      if (data.size() >= 4) {
        const std::uint32_t word = kInterestingWords[random.below(std::size(kInterestingWords))];
        // The last start is size - 4, so all four bytes fit; the check above also keeps size - 3
        // from wrapping.
        const std::size_t where = random.below(data.size() - 3);
        for (int i = 0; i < 4; ++i)
          data[where + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
      }
      break;
  }
  // Cutting after every step keeps repeated insertions from adding up.
  if (data.size() > kMaxInput) data.resize(kMaxInput);
}

void usage() {
  std::fprintf(stderr, "usage: replay [--mutations N] [--seed S] [--dict FILE] PATH...\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mutations = 0;
  std::uint64_t seed = 1;
  std::vector<Bytes> tokens;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, falls through to the usage error below.
    if ((arg == "--mutations" || arg == "--seed" || arg == "--dict") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--dict") {
        auto read = readDictionary(value);
        if (!read) {
          std::fprintf(stderr, "replay: cannot read the dictionary %s\n", value.c_str());
          return 2;
        }
        tokens = std::move(*read);
      } else {
        char* end = nullptr;
        // Base 0 accepts 0x10 as 16 and 010 as 8.
        const unsigned long long number = std::strtoull(value.c_str(), &end, 0);
        // The empty check is needed because strtoull stops at once on an empty text, which would
        // otherwise pass as 0.
        if (value.empty() || *end != '\0') {
          usage();
          return 2;
        }
        if (arg == "--mutations")
          mutations = static_cast<std::size_t>(number);
        else
          seed = number;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      usage();
      return 2;
    } else if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> inFolder;
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) inFolder.push_back(entry.path());
      std::sort(inFolder.begin(), inFolder.end());  // the same order on every file system
      files.insert(files.end(), inFolder.begin(), inFolder.end());
    } else {
      files.push_back(arg);
    }
  }
  // Also reached for a folder without regular files. Past this point there is at least one seed,
  // which the mutation loop relies on.
  if (files.empty()) {
    usage();
    return 2;
  }

  std::vector<Bytes> seeds;
  for (const auto& file : files) {
    auto data = readFile(file);
    if (!data) {
      std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
      return 2;
    }
    LLVMFuzzerTestOneInput(data->data(), data->size());
    seeds.push_back(std::move(*data));
  }

  // One generator feeds the whole loop, so a mutation depends on all those before it: repeating it
  // takes the same seed, files, order and dictionary.
  Random random(seed);
  for (std::size_t n = 0; n < mutations; ++n) {
    Bytes input = seeds[random.below(seeds.size())];
    const std::size_t steps = 1 + random.below(8);
    for (std::size_t s = 0; s < steps; ++s) mutateOnce(input, seeds, tokens, random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("replay: %zu seed files and %zu mutations ran, seed %llu\n", seeds.size(), mutations,
              static_cast<unsigned long long>(seed));
  return 0;
}
