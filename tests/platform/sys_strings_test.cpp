#include <climits>

#include "platform/sys_test_util.h"
#include "sys/SysUtils.h"

namespace {

TEST(StrToInt, AcceptsDecimalAndHexAndRejectsTheRest) {
  const int32_t Default = -99;
  const struct {
    std::string Text;
    int32_t Expected;
  } Cases[] = {
      {"12", 12},
      {" 12", 12},
      {"   +5", 5},
      {"-0", 0},
      {"0012", 12},
      {"12 ", Default},
      {"\t12", Default},
      {"", Default},
      {" ", Default},
      {"-", Default},
      {"+", Default},
      {"- 5", Default},
      {"+-5", Default},
      {"1e3", Default},
      {"1.0", Default},
      {"12a", Default},
      {std::string("1\0"
                   "2",
                   3),
       Default},
      {"2147483647", INT_MAX},
      {"2147483648", Default},
      {"-2147483648", INT_MIN},
      {"-2147483649", Default},
      {"99999999999999999999", Default},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X1F", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$80000000", INT_MIN},
      {"$000000001", 1},
      {"$100000000", Default},
      {"$", Default},
      {"0x", Default},
      {"$1G", Default},
      {"0x$1", Default},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(StrToIntDef(Case.Text, Default), Case.Expected) << "'" << Case.Text << "'";
    int32_t Value = 0;
    EXPECT_EQ(TryStrToInt(Case.Text, Value), Case.Expected != Default) << "'" << Case.Text << "'";
    if (Case.Expected != Default) {
      EXPECT_EQ(StrToInt(Case.Text), Case.Expected) << "'" << Case.Text << "'";
    }
  }
}

TEST(StrToInt, NamesTheTextItRefuses) {
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt("12 "); }), "'12 ' is not a valid integer value");
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt(""); }), "'' is not a valid integer value");
}

TEST(Texts, TrimAndAsciiCase) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
  EXPECT_EQ(Trim(" \x1f "), "");
  EXPECT_EQ(Trim("\xa0"
                 "a\xa0"),
            "\xa0"
            "a\xa0");
  EXPECT_EQ(UpperCase("abz\xe4@[`{"), "ABZ\xe4@[`{");
  EXPECT_EQ(LowerCase("ABZ\xc4@[`{"), "abz\xc4@[`{");
}

// Under the Western code page of the test prefix: the locale knows the
// accented letters, the ASCII routines do not.
TEST(Texts, LocaleAwareCase) {
  EXPECT_EQ(AnsiUpperCase("stra\xdf"
                          "e \xe4"),
            "STRA\xdf"
            "E \xc4");
  const struct {
    std::string A, B;
    int Expected;
  } Cases[] = {
      {"abc", "ABC", 0},
      {"\xe4", "\xc4", 0},
      {"", "", 0},
      {"a", "b", -1},
      {"B", "a", 1},
      {"ab", "abc", -1},
      // The text after a NUL counts...
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
      // ...but the system gives the NUL itself no weight.
      {std::string("a\0b", 3), "ab", 0},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(AnsiCompareText(Case.A, Case.B), Case.Expected) << Case.A << " / " << Case.B;
    EXPECT_EQ(AnsiSameText(Case.A, Case.B), Case.Expected == 0) << Case.A << " / " << Case.B;
  }
}

TEST(FileNames, Parts) {
  const struct {
    std::string Name, Path, Dir, File, Ext;
  } Cases[] = {
      {"C:\\Tools\\MAILVANE.EXE", "C:\\Tools\\", "C:\\Tools", "MAILVANE.EXE", ".EXE"},
      {"C:\\X", "C:\\", "C:\\", "X", ""},
      {"C:X.txt", "C:", "C:", "X.txt", ".txt"},
      {"C:\\Tools\\", "C:\\Tools\\", "C:\\Tools", "", ""},
      {"C:\\a.dir\\file", "C:\\a.dir\\", "C:\\a.dir", "file", ""},
      {"\\\\server\\share\\f.ini", "\\\\server\\share\\", "\\\\server\\share", "f.ini", ".ini"},
      {"dir/sub/f.tar.gz", "dir/sub/", "dir/sub", "f.tar.gz", ".gz"},
      {"name.", "", "", "name.", "."},
      {".profile", "", "", ".profile", ".profile"},
      {"\\", "\\", "\\", "", ""},
      {"C:\\\\x", "C:\\\\", "C:\\\\", "x", ""},
      {"", "", "", "", ""},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ExtractFilePath(Case.Name), Case.Path) << Case.Name;
    EXPECT_EQ(ExtractFileDir(Case.Name), Case.Dir) << Case.Name;
    EXPECT_EQ(ExtractFileName(Case.Name), Case.File) << Case.Name;
    EXPECT_EQ(ExtractFileExt(Case.Name), Case.Ext) << Case.Name;
  }
}

TEST(FileNames, ChangeExtensionAndDelimiters) {
  const struct {
    std::string Name, Ext, Expected;
  } Cases[] = {
      {"C:\\Tools\\MAILVANE.EXE", ".err", "C:\\Tools\\MAILVANE.err"},
      {"C:\\Tools\\MAILVANE.EXE", "", "C:\\Tools\\MAILVANE"},
      {"C:\\a.dir\\file", ".lng", "C:\\a.dir\\file.lng"},
      {"f.tar.gz", "", "f.tar"},
      {"C:\\a.b\\", ".e", "C:\\a.b\\.e"},
      {"", ".x", ".x"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(ChangeFileExt(Case.Name, Case.Ext), Case.Expected) << Case.Name;

  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\x"), "C:\\x\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:/x/"), "C:/x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\x\\\\"), "C:\\x\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\x"), "C:\\x");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(""), "");
}

TEST(FileNames, FileExistsOnlyForFiles) {
  TTempDir Dir;
  std::string File = Dir.File("present.txt");
  testsupport::WriteFileBytes(File, "x");
  EXPECT_TRUE(FileExists(File));
  EXPECT_FALSE(FileExists(Dir.Path()));
  EXPECT_FALSE(FileExists(Dir.Path() + "\\absent.txt"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(File + std::string(1, '\0') + "x"));
}

TEST(CommandLine, SplitsAtBlanksAndControlsOutsideQuotes) {
  using TParams = std::vector<std::string>;
  const struct {
    std::string Line;
    TParams Expected;
  } Cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog \t a\t\t b  ", {"prog", "a", "b"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \"\"", {"prog", ""}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"prog a\"\"b", {"prog", "ab"}},
      {"\"C:\\Program Files\\m.exe\" -STARTUP", {"C:\\Program Files\\m.exe", "-STARTUP"}},
      {"prog \"open to the end  ", {"prog", "open to the end  "}},
      {"prog a\\\"b c", {"prog", "a\\b c"}},
      {"prog \x01x\x7f", {"prog", "x\x7f"}},
      {"prog \xe9t\xe9", {"prog", "\xe9t\xe9"}},
      {std::string("prog a\0b", 8), {"prog", "a"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& Case : Cases) EXPECT_EQ(SplitCommandLine(Case.Line), Case.Expected) << Case.Line;
}

// The parameters as another process sees them: a helper next to this test
// prints them, started with a command line that names it the short way.
TEST(CommandLine, ParamStrOfARealProcess) {
  char Own[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, Own, MAX_PATH), 0u);
  std::string Echo = ExtractFilePath(Own) + "param_echo.exe";
  ASSERT_TRUE(FileExists(Echo)) << Echo;

  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE Read = nullptr, Write = nullptr;
  ASSERT_TRUE(CreatePipe(&Read, &Write, &Inherit, 0));
  SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdOutput = Write;
  Startup.hStdError = Write;
  Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string Line = "param_echo  -STARTUP \"two words\" \"\" x\"y\"z ";
  PROCESS_INFORMATION Process{};
  BOOL Started =
      CreateProcessA(Echo.c_str(), Line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process);
  CloseHandle(Write);
  std::string Output;
  if (Started) {
    char Buffer[512];
    DWORD Done = 0;
    while (ReadFile(Read, Buffer, sizeof(Buffer), &Done, nullptr) && Done > 0) Output.append(Buffer, Done);
    WaitForSingleObject(Process.hProcess, 10000);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
  }
  CloseHandle(Read);
  ASSERT_TRUE(Started);
  EXPECT_EQ(Output,
            "count=4\n"
            "[-1]=\n"
            "[0]=" +
                Echo +
                "\n"
                "[1]=-STARTUP\n"
                "[2]=two words\n"
                "[3]=\n"
                "[4]=xyz\n"
                "[5]=\n");
}

TEST(OSErrors, MessagesAndCodes) {
  try {
    SetLastError(ERROR_FILE_NOT_FOUND);
    RaiseLastOSError();
    ADD_FAILURE() << "no exception";
  } catch (const EOSError& E) {
    EXPECT_STREQ(E.ClassName(), "EOSError");
    EXPECT_EQ(E.ErrorCode, 2u);
    // Wine's own wording of the system text; the full stop and line break
    // after it are gone.
    EXPECT_EQ(E.Message(), "System Error.  Code: 2.\r\nFile not found");
  }
  const struct {
    uint32_t Code;
    std::string Message;
  } Cases[] = {
      {0, "A call to an OS function failed"},
      {ERROR_ACCESS_DENIED, "System Error.  Code: 5.\r\nAccess denied"},
      {0x80070005, "System Error.  Code: -2147024891.\r\nAccess denied"},
      {0x20001234, "System Error.  Code: 536875572.\r\n"},
  };
  for (const auto& Case : Cases) {
    try {
      RaiseLastOSError(Case.Code);
      ADD_FAILURE() << "no exception";
    } catch (const EOSError& E) {
      EXPECT_EQ(E.ErrorCode, Case.Code);
      EXPECT_EQ(E.Message(), Case.Message);
    }
  }
}

TEST(OSErrors, AbortIsTheSilentException) {
  try {
    Abort();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.ClassName(), "EAbort");
    EXPECT_NE(dynamic_cast<const EAbort*>(&E), nullptr);
    EXPECT_EQ(E.Message(), "Operation aborted");
  }
}

}  // namespace
