// Number and string routines, file names and the command line.
#include <climits>

#include "platform/sys_test_util.h"
#include "sys/SysUtils.h"

namespace {

// Puts the text, file name, command line and system error routines through tables of inputs and
// expected results, with loops that name the failing row. Related functions share a table, so that
// they must agree on the same input. Where a table cannot show the behaviour, the tests use real
// files, a folder named outside the ANSI code page and a helper program whose output is read
// through a pipe. Those tests need param_echo.exe beside the test program, and the ones with the
// Cyrillic folder are skipped where the code page holds its name.
TEST(StrToInt, AcceptsDecimalAndHexAndRejectsTheRest) {
  // Doubles as the mark for a refused text, so no row may have -99 as its proper value.
  const int32_t Default = -99;
  // Leading blanks are skipped, but a tab or a trailing blank spoils the number. Decimals must fit
  // a signed 32-bit range. Hex digits fill a 32-bit pattern instead, so $FFFFFFFF is -1. Leading
  // zeros do not count towards the width: $000000001 is 1, while $100000000 needs 33 bits and is
  // refused.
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
    // StrToInt throws for a refused text, so only accepted rows may reach it.
    if (Case.Expected != Default) {
      EXPECT_EQ(StrToInt(Case.Text), Case.Expected) << "'" << Case.Text << "'";
    }
  }
}

// The text is quoted unchanged, which makes the trailing blank that caused the refusal visible.
TEST(StrToInt, NamesTheTextItRefuses) {
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt("12 "); }), "'12 ' is not a valid integer value");
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt(""); }), "'' is not a valid integer value");
}

TEST(Texts, TrimAndAsciiCase) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  // The zero bytes at both ends go like other control characters, so the length must be explicit.
  EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
  EXPECT_EQ(Trim(" \x1f "), "");
  // The no-break space, a0, is not trimmed. The literal is split because a following "a" would
  // otherwise be read as another hex digit.
  EXPECT_EQ(Trim("\xa0"
                 "a\xa0"),
            "\xa0"
            "a\xa0");
  // The four signs are the direct neighbours of the letter ranges A to Z and a to z, where a bound
  // that is off by one would show. The accented letter stays as it is.
  EXPECT_EQ(UpperCase("abz\xe4@[`{"), "ABZ\xe4@[`{");
  EXPECT_EQ(LowerCase("ABZ\xc4@[`{"), "abz\xc4@[`{");
}

// Under the Western code page of the test prefix: the locale knows the
// accented letters, the ASCII routines do not.
TEST(Texts, LocaleAwareCase) {
  // The sharp s has no single capital in this code page and stays, while the accented letter after
  // it changes.
  EXPECT_EQ(AnsiUpperCase("stra\xdf"
                          "e \xe4"),
            "STRA\xdf"
            "E \xc4");
  // The results are exactly -1, 0 or 1. "B" sorts after "a" here, although its byte value is
  // lower.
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

// Path and File always add up to the whole name in these rows. Dir drops one closing separator,
// except where that would change the meaning or leave another behind: "C:\" and a doubled
// separator stay. The extension starts at the last dot of the file part, so the dot in "a.dir"
// does not count, and ".profile" is all extension.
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

// The new extension brings its own dot, and an empty one removes the old. For "C:\a.b\" the dot
// belongs to the folder, so the extension is appended after the separator.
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
  // An empty path turns into a lone separator, which means the root of the current drive; callers
  // must expect that.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "\\");
  // One separator is removed, not the whole run.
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
  // Passed on as a C string, this name would end at the zero byte and match the existing file. The
  // whole name has to count.
  EXPECT_FALSE(FileExists(File + std::string(1, '\0') + "x"));
}

TEST(CommandLine, SplitsAtBlanksAndControlsOutsideQuotes) {
  using TParams = std::vector<std::string>;
  // Quotes switch splitting off and on and vanish themselves, even inside a word; an empty pair
  // gives an empty parameter. A backslash does not protect a quote: in a\"b c it stays, and the
  // quote opens a part running to the end. Bytes above 7f must be compared as unsigned, or e9
  // would count as a control and split the word. A zero byte ends the line.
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

// The parameter echo that lies next to this test.
std::string EchoProgram() {
  char Own[MAX_PATH];
  // The empty result fails the FileExists check in the test that uses it first.
  if (GetModuleFileNameA(nullptr, Own, MAX_PATH) == 0) return "";
  return ExtractFilePath(Own) + "param_echo.exe";
}

// What the program prints when started with Line; false when it cannot start.
bool RunAndRead(const std::wstring& Program, std::wstring Line, std::string& Output) {
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE Read = nullptr, Write = nullptr;
  if (!CreatePipe(&Read, &Write, &Inherit, 0)) return false;
  // The pipe was made with both ends inheritable, but the child is to get the writing end only.
  SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdOutput = Write;
  Startup.hStdError = Write;
  Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION Process{};
  // Line is taken by value because CreateProcessW may write into the command line. Program is
  // passed separately, so the first word of the line need not be a path that leads to it.
  BOOL Started =
      CreateProcessW(Program.c_str(), Line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process);
  // This must come before the reading loop: while this process holds a writing end, the pipe does
  // not end and ReadFile would wait forever.
  CloseHandle(Write);
  Output.clear();
  if (Started) {
    char Buffer[512];
    DWORD Done = 0;
    while (ReadFile(Read, Buffer, sizeof(Buffer), &Done, nullptr) && Done > 0) Output.append(Buffer, Done);
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe could not
    // exit. The limit is ten seconds.
    WaitForSingleObject(Process.hProcess, 10000);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
  }
  CloseHandle(Read);
  return Started != FALSE;
}

std::wstring Widen(const std::string& Ansi) {
  // One wide unit per input byte is enough room, as no ANSI code page turns a byte into more than
  // one. The result is then cut to the real length, or to nothing on failure.
  std::wstring Wide(Ansi.size(), L'\0');
  int Length = MultiByteToWideChar(CP_ACP, 0, Ansi.data(), static_cast<int>(Ansi.size()), Wide.data(),
                                   static_cast<int>(Wide.size()));
  Wide.resize(static_cast<std::size_t>(Length > 0 ? Length : 0));
  return Wide;
}

// "Почта" (mail): no Western code page holds it.
const wchar_t kCyrillicFolder[] = L"\u041F\u043E\u0447\u0442\u0430";

// 1251 is the Cyrillic code page, and UTF-8 can hold any name.
bool AnsiCodePageHoldsCyrillic() { return GetACP() == 1251 || GetACP() == CP_UTF8; }

// The parameters as another process sees them: a helper next to this test
// prints them, started with a command line that names it the short way.
TEST(CommandLine, ParamStrOfARealProcess) {
  std::string Echo = EchoProgram();
  ASSERT_TRUE(FileExists(Echo)) << Echo;
  std::string Output;
  ASSERT_TRUE(RunAndRead(Widen(Echo), L"param_echo  -STARTUP \"two words\" \"\" x\"y\"z ", Output));
  // The count leaves out the program itself. Parameter 0 is the full path although the line says
  // just param_echo, and the indexes -1 and 5, on either side of the range, give empty text.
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

// A program in "C:\\...\\Почта" on a Western system: its ANSI name would hold
// "?" and name no file, so the short form stands in for it.
TEST(CommandLine, ProgramInAFolderOutsideTheAnsiCodePageIsNamedByItsShortForm) {
  if (AnsiCodePageHoldsCyrillic()) GTEST_SKIP() << "the ANSI code page " << GetACP() << " holds the name";
  TTempDir Dir;
  const std::wstring Folder = Widen(Dir.Path()) + L"\\" + kCyrillicFolder;
  ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
  const std::wstring Copy = Folder + L"\\param_echo.exe";
  ASSERT_TRUE(CopyFileW(Widen(EchoProgram()).c_str(), Copy.c_str(), FALSE));
  std::string Output;
  const bool Started = RunAndRead(Copy, L"param_echo -STARTUP", Output);
  // The copy and its folder are removed before the start is asserted, so a failed start does not
  // leave them behind.
  DeleteFileW(Copy.c_str());
  RemoveDirectoryW(Folder.c_str());
  ASSERT_TRUE(Started);

  const std::string Prefix = "[0]=";
  const std::size_t Begin = Output.find(Prefix);
  ASSERT_NE(Begin, std::string::npos) << Output;
  const std::size_t End = Output.find('\n', Begin);
  // Takes what lies between "[0]=" and the line break, that is, the program's name as the child
  // sees it.
  const std::string Name = Output.substr(Begin + Prefix.size(), End - Begin - Prefix.size());
  // A question mark is what conversion to the code page puts in for a character it lacks.
  EXPECT_EQ(Name.find('?'), std::string::npos) << Name;
  EXPECT_EQ(ExtractFileName(Name), "param_echo.exe");
  EXPECT_NE(Output.find("[1]=-STARTUP\n"), std::string::npos) << Output;
}

TEST(FileNames, AnsiFileNameOfUnicodeNames) {
  if (AnsiCodePageHoldsCyrillic()) GTEST_SKIP() << "the ANSI code page " << GetACP() << " holds the name";
  TTempDir Dir;
  const std::wstring Folder = Widen(Dir.Path()) + L"\\" + kCyrillicFolder;
  ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
  const std::wstring File = Folder + L"\\notes.txt";
  // The file has to exist, because short names are kept by the file system for existing entries.
  HANDLE Handle = CreateFileW(File.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(Handle, INVALID_HANDLE_VALUE);
  CloseHandle(Handle);

  // A name the code page holds comes back as it is, whether or not it exists.
  EXPECT_EQ(AnsiFileName(L"C:\\Program Files\\Mailvane\\mailvane.exe"), "C:\\Program Files\\Mailvane\\mailvane.exe");
  EXPECT_EQ(AnsiFileName(L""), "");
  // One it lacks: the short form, which names the same file.
  const std::string Short = AnsiFileName(File);
  EXPECT_EQ(Short.find('?'), std::string::npos) << Short;
  EXPECT_TRUE(FileExists(Short)) << Short;
  // Widened again, the last part is the ordinary name, so the shortening touched the folder alone.
  EXPECT_EQ(Widen(ExtractFileName(Short)), L"notes.txt");
  // A missing one has no short form either.
  EXPECT_EQ(AnsiFileName(Folder + L"\\" + kCyrillicFolder + L".txt"), "");

  DeleteFileW(File.c_str());
  RemoveDirectoryW(Folder.c_str());
}

TEST(OSErrors, MessagesAndCodes) {
  try {
    SetLastError(ERROR_FILE_NOT_FOUND);
    RaiseLastOSError();
    // Reached only if the call above returns instead of throwing; the same holds for the other
    // failures of this kind below.
    ADD_FAILURE() << "no exception";
  } catch (const EOSError& E) {
    EXPECT_STREQ(E.ClassName(), "EOSError");
    EXPECT_EQ(E.ErrorCode, 2u);
    // Wine's own wording of the system text; the full stop and line break
    // after it are gone.
    EXPECT_EQ(E.Message(), "System Error.  Code: 2.\r\nFile not found");
  }
  // The exception keeps the code unsigned, but the message prints it signed: 0x80070005 appears as
  // -2147024891. Code 0 has a message of its own, and a code without a system text leaves the
  // second line empty.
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
    // Catching by reference to the base class keeps the real type, so both the class name and the
    // cast can tell this exception from an ordinary error.
    EXPECT_STREQ(E.ClassName(), "EAbort");
    EXPECT_NE(dynamic_cast<const EAbort*>(&E), nullptr);
    EXPECT_EQ(E.Message(), "Operation aborted");
  }
}

}  // namespace
