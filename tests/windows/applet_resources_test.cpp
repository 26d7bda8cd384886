// The applet's version information and manifest as Windows itself reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Looks up one named string in a version block. A missing name gives "<missing>", so the caller's
// comparison fails with a readable value.
std::string versionString(const std::vector<char>& info, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  // The block for US English (0409) in code page 1252 (04e4); strings stored under another pair
  // are not found.
  const std::string path = std::string("\\StringFileInfo\\040904e4\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
      value == nullptr)
    return "<missing>";
  // The pointer leads into the caller's buffer, so the text is copied out.
  return std::string(value);
}

// An empty result means that the resource is absent or could not be read.
std::vector<char> versionInfo() {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(EZR_APPLET_PATH, &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoA(EZR_APPLET_PATH, 0, size, info.data())) info.clear();
  return info;
}

TEST(AppletResources, VersionInformationNamesTheProgramAndItsVersion) {
  const std::vector<char> info = versionInfo();
  ASSERT_FALSE(info.empty()) << "no version resource in " << EZR_APPLET_PATH;
  EXPECT_EQ(versionString(info, "FileDescription"), "EZR LCD Keyboard Applet");
  EXPECT_EQ(versionString(info, "ProductVersion"), EZR_VERSION);
  EXPECT_EQ(versionString(info, "FileVersion"), EZR_VERSION);
  EXPECT_EQ(versionString(info, "OriginalFilename"), "ezr-lcd-applet.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each version part takes 16 bits. Version 1.2.3 would give 0x00010002 in the upper half and
  // 0x00030000 in the lower, with the fourth part zero.
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(EZR_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(AppletResources, ManifestAsksForNoElevationAndNamesTheSystems) {
  // Mapped as data only: none of the applet's code runs, so a module for another processor
  // architecture can be inspected too.
  HMODULE exe = LoadLibraryExA(EZR_APPLET_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr) << "error " << GetLastError();
  // The manifest a process gets at start: id 1 of type RT_MANIFEST.
  HRSRC resource = FindResourceA(exe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(resource, nullptr);
  const DWORD size = SizeofResource(exe, resource);
  const char* data = static_cast<const char*>(LockResource(LoadResource(exe, resource)));
  ASSERT_NE(data, nullptr);
  // Resource data has no terminating zero, so the size sets the length. The copy must be made
  // before FreeLibrary, which ends the mapping that the pointer leads into.
  const std::string manifest(data, size);
  FreeLibrary(exe);

  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("processorArchitecture=\"" EZR_MANIFEST_ARCH "\""), std::string::npos);
  const char* systems[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  // The search is for exact text, so other quotes or spacing in the manifest would fail it.
  for (const char* id : systems) {
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos)
        << id;
  }
}

}  // namespace
