// Reads the resources back out of the built mailvane.exe through the same
// Win32 calls that the program, the shell and the installer use on them.

#include <windows.h>

// The shell header needs the Windows headers first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"

#ifndef MAILVANE_EXE_PATH
#error "MAILVANE_EXE_PATH must name the built mailvane.exe"
#endif

namespace {

// The build hands over a host path; under Wine the host's root is drive Z:.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (!path.empty() && path[0] == '\\') path = "Z:" + path;
  return path;
}

const std::string& ExePath() {
  static const std::string path = WindowsPath(MAILVANE_EXE_PATH);
  return path;
}

struct Module {
  HMODULE h = nullptr;
  Module() : h(LoadLibraryExA(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~Module() {
    if (h) FreeLibrary(h);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
};

// Resource types, spelled out so that they stay ANSI whatever UNICODE says.
const LPCSTR kRtIcon = MAKEINTRESOURCEA(3);
const LPCSTR kRtRcdata = MAKEINTRESOURCEA(10);
const LPCSTR kRtGroupIcon = MAKEINTRESOURCEA(14);
const LPCSTR kRtManifest = MAKEINTRESOURCEA(24);

struct Bytes {
  const unsigned char* data = nullptr;
  DWORD size = 0;
};

Bytes ResourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
  HRSRC info = FindResourceA(module, name, type);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(module, info);
  if (!loaded) return {};
  return {static_cast<const unsigned char*>(LockResource(loaded)), SizeofResource(module, info)};
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(exe_.h, nullptr) << ExePath() << ": error " << GetLastError(); }
  Module exe_;
};

// ---------------------------------------------------------------- recoding

// The program loads the table by this number.
Bytes RecodeTable(HMODULE module) { return ResourceBytes(module, MAKEINTRESOURCEA(101), kRtRcdata); }

TEST_F(ResourcesTest, RecodeTableHasOneEntryPerByte) {
  Bytes table = RecodeTable(exe_.h);
  ASSERT_NE(table.data, nullptr);
  EXPECT_EQ(table.size, 256u);
}

TEST_F(ResourcesTest, RecodeTableExamples) {
  Bytes table = RecodeTable(exe_.h);
  ASSERT_EQ(table.size, 256u);
  struct Case {
    unsigned koi8, cp1251;
    const char* what;
  };
  const Case cases[] = {
      {0xC1, 0xE0, "small a"}, {0xFF, 0xDA, "capital hard sign"}, {0xA3, 0xB8, "small yo"}, {0x9A, 0xDA, "9A"},
      {0xBF, 0xB9, "BF"},      {0x41, 0x41, "ASCII A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.data[c.koi8], c.cp1251) << c.what << std::hex << " at 0x" << c.koi8;
  }
}

// 80-BF cannot be derived from any code page; this is the agreed grid.
const unsigned char kUpperBand[0x40] = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xDA, 0x9B, 0xB0, 0x9D, 0xB7, 0x9F,
    0xA0, 0xA1, 0xA2, 0xB8, 0xBA, 0xA5, 0xA6, 0xBF, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0x9C, 0xB1, 0xB2, 0xA8, 0xAA, 0xB5, 0xB6, 0xAF, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xB9,
};

TEST_F(ResourcesTest, RecodeTableUpperBandIsTheAgreedGrid) {
  Bytes table = RecodeTable(exe_.h);
  ASSERT_EQ(table.size, 256u);
  for (unsigned b = 0x80; b < 0xC0; ++b) {
    EXPECT_EQ(table.data[b], kUpperBand[b - 0x80]) << std::hex << "at 0x" << b;
  }
}

// ASCII and the letters must agree with the system's own KOI8-R and
// Windows-1251 code pages, an oracle independent of the generator script.
TEST_F(ResourcesTest, RecodeTableAsciiAndLettersMatchTheSystemCodePages) {
  Bytes table = RecodeTable(exe_.h);
  ASSERT_EQ(table.size, 256u);
  for (unsigned b = 0; b < 0x100; ++b) {
    if (b >= 0x80 && b < 0xC0) continue;
    const char koi8 = static_cast<char>(b);
    wchar_t wide = 0;
    ASSERT_EQ(MultiByteToWideChar(20866, 0, &koi8, 1, &wide, 1), 1) << b;
    char ansi = 0;
    BOOL lossy = FALSE;
    ASSERT_EQ(WideCharToMultiByte(1251, 0, &wide, 1, &ansi, 1, nullptr, &lossy), 1) << b;
    ASSERT_FALSE(lossy) << std::hex << "0x" << b;
    EXPECT_EQ(table.data[b], static_cast<unsigned char>(ansi)) << std::hex << "at 0x" << b;
  }
}

// ------------------------------------------------------------------- icons

#pragma pack(push, 2)
struct GroupIconDir {
  WORD reserved, type, count;
};
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

const char* const kIconNames[] = {"MAINICON", "SECURITY", "UNINSTALL"};

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  auto* names = reinterpret_cast<std::vector<std::string>*>(param);
  std::string text(1, '#');
  if (IS_INTRESOURCE(name))
    text += std::to_string(reinterpret_cast<UINT_PTR>(name));
  else
    text = name;
  names->push_back(text);
  return TRUE;
}

TEST_F(ResourcesTest, IconGroupsComeInTheOrderTheShellCountsThem) {
  std::vector<std::string> names;
  ASSERT_TRUE(EnumResourceNamesA(exe_.h, kRtGroupIcon, CollectName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names, (std::vector<std::string>{"MAINICON", "SECURITY", "UNINSTALL"}));
}

TEST_F(ResourcesTest, EachIconGroupHasA32And16Image) {
  for (const char* name : kIconNames) {
    SCOPED_TRACE(name);
    Bytes group = ResourceBytes(exe_.h, name, kRtGroupIcon);
    ASSERT_NE(group.data, nullptr);
    ASSERT_GE(group.size, sizeof(GroupIconDir));
    GroupIconDir dir;
    std::memcpy(&dir, group.data, sizeof dir);
    EXPECT_EQ(dir.type, 1);
    ASSERT_EQ(group.size, sizeof dir + dir.count * sizeof(GroupIconEntry));
    bool has32 = false, has16 = false;
    for (WORD i = 0; i < dir.count; ++i) {
      GroupIconEntry e;
      std::memcpy(&e, group.data + sizeof dir + i * sizeof e, sizeof e);
      Bytes image = ResourceBytes(exe_.h, MAKEINTRESOURCEA(e.id), kRtIcon);
      ASSERT_NE(image.data, nullptr) << "icon image " << e.id;
      EXPECT_EQ(image.size, e.bytes) << "icon image " << e.id;
      if (e.width == 32 && e.height == 32) has32 = true;
      if (e.width == 16 && e.height == 16) has16 = true;
    }
    EXPECT_TRUE(has32);
    EXPECT_TRUE(has16);
  }
}

// Draws an icon at 32x32 on white and returns the pixels, so that icons from
// different sources can be compared by what they show.
std::vector<uint32_t> Pixels(HICON icon) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 32;
  bi.bmiHeader.biHeight = -32;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> out;
  if (dc && bmp) {
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all{0, 0, 32, 32};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL)) {
      GdiFlush();
      const auto* p = static_cast<const uint32_t*>(bits);
      out.assign(p, p + 32 * 32);
    }
    SelectObject(dc, old);
  }
  if (bmp) DeleteObject(bmp);
  if (dc) DeleteDC(dc);
  return out;
}

// The 32x32 picture of one icon group, loaded straight from the resources.
HICON GroupIcon32(HMODULE module, const char* name) {
  Bytes group = ResourceBytes(module, name, kRtGroupIcon);
  if (!group.data) return nullptr;
  int id = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data), TRUE, 32, 32, LR_DEFAULTCOLOR);
  Bytes image = ResourceBytes(module, MAKEINTRESOURCEA(id), kRtIcon);
  if (!image.data) return nullptr;
  return CreateIconFromResourceEx(const_cast<PBYTE>(image.data), image.size, TRUE, 0x00030000, 32, 32, LR_DEFAULTCOLOR);
}

TEST_F(ResourcesTest, ShellCountsThreeIcons) {
  EXPECT_EQ(ExtractIconExA(ExePath().c_str(), -1, nullptr, nullptr, 0), 3u);
}

TEST_F(ResourcesTest, ShellIconsByIndexShowTheNamedPictures) {
  // ExtractIcon gives icons of the system size; at any other size the
  // pictures would be scaled and no longer compare pixel for pixel.
  if (GetSystemMetrics(SM_CXICON) != 32) GTEST_SKIP() << "system icons are not 32x32";
  std::vector<std::vector<uint32_t>> by_name;
  for (const char* name : kIconNames) {
    HICON icon = GroupIcon32(exe_.h, name);
    ASSERT_NE(icon, nullptr) << name;
    by_name.push_back(Pixels(icon));
    DestroyIcon(icon);
    ASSERT_EQ(by_name.back().size(), 32u * 32u) << name;
  }
  // Without three distinct pictures the index check below could not fail.
  ASSERT_NE(by_name[0], by_name[1]);
  ASSERT_NE(by_name[0], by_name[2]);
  ASSERT_NE(by_name[1], by_name[2]);

  for (UINT index = 0; index < 3; ++index) {
    SCOPED_TRACE(kIconNames[index]);
    HICON icon = ExtractIconA(GetModuleHandleA(nullptr), ExePath().c_str(), index);
    ASSERT_GT(reinterpret_cast<UINT_PTR>(icon), 1u);
    std::vector<uint32_t> shown = Pixels(icon);
    DestroyIcon(icon);
    EXPECT_EQ(shown, by_name[index]);
  }
}

// The program names the uninstall icon by position; the header's position
// and name must stay in step with the executable.
TEST_F(ResourcesTest, UninstallIconPositionFromTheHeader) {
  if (GetSystemMetrics(SM_CXICON) != 32) GTEST_SKIP() << "system icons are not 32x32";
  HICON named = GroupIcon32(exe_.h, MAILVANE_ICON_UNINSTALL);
  ASSERT_NE(named, nullptr);
  std::vector<uint32_t> expected = Pixels(named);
  DestroyIcon(named);
  HICON shown = ExtractIconA(GetModuleHandleA(nullptr), ExePath().c_str(), MAILVANE_ICON_INDEX_UNINSTALL);
  ASSERT_GT(reinterpret_cast<UINT_PTR>(shown), 1u);
  EXPECT_EQ(Pixels(shown), expected);
  DestroyIcon(shown);
}

// ----------------------------------------------------------------- version

TEST(ResourcesVersionTest, FileVersionReadsBack) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(ExePath().c_str(), &ignored);
  ASSERT_GT(size, 0u) << "error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(ExePath().c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_GE(len, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 1);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), 0);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 1);

  char* text = nullptr;
  ASSERT_TRUE(
      VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\FileVersion", reinterpret_cast<void**>(&text), &len));
  EXPECT_STREQ(text, "1.1.0.1");
}

// ---------------------------------------------------------------- manifest

TEST_F(ResourcesTest, ManifestIsTheProcessManifest) {
  Bytes manifest = ResourceBytes(exe_.h, MAKEINTRESOURCEA(1), kRtManifest);
  ASSERT_NE(manifest.data, nullptr);
  std::string text(reinterpret_cast<const char*>(manifest.data), manifest.size);
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(text.find("asInvoker"), std::string::npos);
}

// A manifest the loader cannot parse stops the program from starting at all,
// so build an activation context from it, as the loader does, and check that
// comctl32 then comes from the side-by-side store of version 6 rather than
// from the system directory. (The file name is checked, not DllGetVersion:
// Wine's version 6 library reports 5.81.)
TEST(ResourcesManifestTest, ManifestActivatesCommonControls6) {
  ACTCTXA ctx{};
  ctx.cbSize = sizeof ctx;
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  ctx.lpSource = ExePath().c_str();
  ctx.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE actctx = CreateActCtxA(&ctx);
  ASSERT_NE(actctx, INVALID_HANDLE_VALUE) << "error " << GetLastError();

  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(actctx, &cookie));
  HMODULE comctl = LoadLibraryA("comctl32.dll");
  char file[MAX_PATH] = "";
  if (comctl) {
    GetModuleFileNameA(comctl, file, MAX_PATH);
    FreeLibrary(comctl);
  }
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(actctx);

  ASSERT_NE(comctl, nullptr);
  std::string lower(file);
  CharLowerA(lower.data());
  EXPECT_NE(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6."), std::string::npos) << file;
}

}  // namespace
