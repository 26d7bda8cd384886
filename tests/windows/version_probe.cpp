// Prints what Windows reads from a file's version resource and manifest, one
// "name=value" line each, so that a script can compare two files.
//   version_probe FILE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Looks up one string of the given language block, such as "040904b0". The value found points into
// info, so it is returned as a copy; an absent one still gives text, which keeps its output line
// in place for the comparison.
std::string stringValue(const std::vector<char>& info, const std::string& block, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  const std::string path = "\\StringFileInfo\\" + block + "\\" + name;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
      value == nullptr)
    return "<missing>";
  return value;
}

void printVersion(const char* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  std::vector<char> info(size);
  // A size of 0 means there is no version information to read, and it is tested first so that the
  // empty buffer is never passed on.
  if (size == 0 || !GetFileVersionInfoA(file, 0, size, info.data())) {
    std::printf("version=<missing>\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The path "\\" asks for the fixed, language-independent part. The result points into info and
  // is not freed separately.
  if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
      fixed != nullptr && fixed->dwSignature == 0xFEEF04BDu) {
    // Each DWORD packs two 16-bit parts, high one first: 0x00010002 prints as 1.2.
    std::printf("fixed-file-version=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
                fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                fixed->dwFileVersionLS & 0xFFFF);
    std::printf("fixed-product-version=%lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
                fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
                fixed->dwProductVersionLS & 0xFFFF);
  } else {
    std::printf("fixed-version=<missing>\n");
  }
  // The strings live in the block of the file's first language and code page.
  WORD* translation = nullptr;
  // The length is in bytes, and one language and code page pair takes two WORDs.
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      translation == nullptr || length < 2 * sizeof(WORD)) {
    std::printf("translation=<missing>\n");
    return;
  }
  // Eight hex digits and the terminator: 0x0409 and 0x04b0 give "040904b0".
  char block[9];
  std::snprintf(block, sizeof block, "%04x%04x", translation[0], translation[1]);
  for (const char* name : {"ProductName", "ProductVersion", "FileVersion", "FileDescription"})
    std::printf("%s=%s\n", name, stringValue(info, block, name).c_str());
}

void printExecutionLevel(const char* file) {
  std::string level = "<missing>";
  // Mapped as data only, so none of the file's code runs.
  HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // Type 24 is RT_MANIFEST, and id 1 is the manifest of an executable.
  HRSRC resource =
      module ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : nullptr;
  const char* data =
      resource ? static_cast<const char*>(LockResource(LoadResource(module, resource))) : nullptr;
  if (data != nullptr) {
    // Resource data carries no terminator, so its size bounds the copy.
    const std::string manifest(data, SizeofResource(module, resource));
    const std::string key = "level=\"";
    const std::size_t at = manifest.find(key);
    if (at != std::string::npos) {
      // For level="asInvoker" the search starts after the opening quote and stops at the closing
      // one, leaving asInvoker.
      const std::size_t end = manifest.find('"', at + key.size());
      level = manifest.substr(at + key.size(), end - at - key.size());
    }
  }
  if (module) FreeLibrary(module);
  std::printf("execution-level=%s\n", level.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Only wrong usage gives a non-zero exit code; missing information shows in the output instead.
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_probe FILE\n");
    return 2;
  }
  printVersion(argv[1]);
  printExecutionLevel(argv[1]);
  return 0;
}
