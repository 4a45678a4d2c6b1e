// Start-up: switches, run modes and the error log record.
#include "DataModuleFixture.h"
#include "sys/DateUtils.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Checks the text-level helpers on their own first, then drives the data module and the
// application object and compares the log file with the expected bytes. A failure can reach that
// file directly through LogException, through the application's HandleException, out of a timer
// event, or out of a body run by RunLogged. The fixture tests share the file at LogName, so each
// one counts on starting without it. The remaining tests cover version lookup and the message
// ExecuteFile raises.
TEST(Switches, ParameterMustBeADashOrSlashAndTheWholeName) {
  // Exactly one leading dash or slash is taken off and the rest must equal the name, ignoring
  // case. So "--STARTUP" fails because "-STARTUP" is left over, and "-" fails because nothing is.
  const std::pair<const char*, bool> Cases[] = {
      {"-STARTUP", true},   {"/STARTUP", true},   {"-startup", true},   {"/Startup", true},   {"STARTUP", false},
      {"--STARTUP", false}, {"-STARTUPX", false}, {"-START", false},    {"-", false},         {"", false},
      {"- STARTUP", false}, {"\\STARTUP", false}, {"-STARTUP ", false}, {"//STARTUP", false},
  };
  for (const auto& [Param, Expected] : Cases) EXPECT_EQ(IsSwitchText(Param, "STARTUP"), Expected) << Param;
}

TEST(ErrorLog, RecordHasFixedSeparatorsAndCrLf) {
  const TDateTime Time = EncodeDate(2007, 3, 5) + EncodeTime(14, 2, 51, 0);
  EXPECT_EQ(FormatLogRecord(Time, "Exception", "Boom"),
            "05.03.2007, 14:02:51 exception class Exception. Message:\r\nBoom\r\n");
  // The message holds a line break and "%s %d" to show that it is copied as it stands and never
  // used as a format string.
  EXPECT_EQ(FormatLogRecord(EncodeDate(1999, 12, 31) + EncodeTime(0, 0, 9, 0), "EOSError", "a\r\nb %s %d"),
            "31.12.1999, 00:00:09 exception class EOSError. Message:\r\na\r\nb %s %d\r\n");
}

using ErrorLogTest = DataModuleTest;

TEST_F(ErrorLogTest, FirstRecordCreatesTheFileLaterOnesAppend) {
  dmResource->LogException(Exception("first"));
  dmResource->LogException(EConvertError("two\r\nlines"));
  const std::string Log = ReadFileBytes(LogName);
  // 20 characters of time stamp: "DD.MM.YYYY, HH:NN:SS".
  ASSERT_GT(Log.size(), 20u);
  // Starts with the blank that follows the time stamp, since the stamp's 20 characters end at the
  // seconds.
  const std::string First = " exception class Exception. Message:\r\nfirst\r\n";
  const std::string Second = " exception class EConvertError. Message:\r\ntwo\r\nlines\r\n";
  // The exact total rules out stray bytes between the records and keeps the substr offsets below
  // in range.
  ASSERT_EQ(Log.size(), 20 + First.size() + 20 + Second.size());
  EXPECT_EQ(Log.substr(20, First.size()), First);
  EXPECT_EQ(Log.substr(20 + First.size() + 20), Second);
  const std::string Stamp = Log.substr(0, 20);
  // The date fills 0 to 9 and the separator 10 and 11, so the time starts at 12 and its colons
  // fall on 14 and 17.
  for (size_t I : {2u, 5u}) EXPECT_EQ(Stamp[I], '.');
  EXPECT_EQ(Stamp.substr(10, 2), ", ");
  EXPECT_EQ(Stamp[14], ':');
  EXPECT_EQ(Stamp[17], ':');
}

TEST_F(ErrorLogTest, ExistingTextIsKept) {
  WriteFileBytes(LogName, "older record\r\n");
  // A direct call logs even EAbort; it is HandleException that keeps this class out of the log.
  dmResource->LogException(EAbort("quiet"));
  const std::string Log = ReadFileBytes(LogName);
  EXPECT_EQ(Log.substr(0, 14), "older record\r\n");
  EXPECT_EQ(Log.substr(14 + 20), " exception class EAbort. Message:\r\nquiet\r\n");
}

TEST_F(ErrorLogTest, LockedLogDropsTheRecord) {
  WriteFileBytes(LogName, "before\r\n");
  // Sharing only for reading makes an open for writing fail for as long as this handle lives.
  HANDLE Other = CreateFileA(LogName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Other, INVALID_HANDLE_VALUE);
  EXPECT_NO_THROW(dmResource->LogException(Exception("dropped")));
  CloseHandle(Other);
  EXPECT_EQ(ReadFileBytes(LogName), "before\r\n");
  // The failed attempt must leave nothing behind that stops later records.
  dmResource->LogException(Exception("written"));
  EXPECT_NE(ReadFileBytes(LogName).find("Message:\r\nwritten\r\n"), std::string::npos);
}

TEST_F(ErrorLogTest, UnhandledExceptionIsLoggedNotShown) {
  App->HandleException(nullptr, ERegistryException("Invalid data type for 'Sound'"));
  App->HandleException(nullptr, EAbort("silent"));
  const std::string Log = ReadFileBytes(LogName);
  EXPECT_NE(Log.find(" exception class ERegistryException. Message:\r\nInvalid data type for 'Sound'\r\n"),
            std::string::npos);
  EXPECT_EQ(Log.find("silent"), std::string::npos);
}

TEST_F(ErrorLogTest, ExceptionInATimerIsLogged) {
  // A number under this name makes GetCheckUpdates raise the data type error expected at the end.
  SetDwordSetting("UpdateChecked", 1);
  TTimer Timer(nullptr);
  Timer.SetInterval(10);
  Timer.SetOnTimer([](TComponent*) { dmResource->GetCheckUpdates(); });
  Timer.SetEnabled(true);
  // The unsigned difference stays right when the tick count wraps. The loop ends at the first
  // logged text or after five seconds.
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < 5000 && ReadFileBytes(LogName).empty();) {
    App->ProcessMessages();
    Sleep(5);
  }
  Timer.SetEnabled(false);
  EXPECT_NE(ReadFileBytes(LogName).find("Invalid data type for 'UpdateChecked'"), std::string::npos);
}

TEST_F(DataModuleTest, SharedRoutines) {
  EXPECT_EQ(GetAppName(), ChangeFileExt(ExtractFileName(ParamStr(0)), ""));
  EXPECT_EQ(GetAppName().find('.'), std::string::npos);
  EXPECT_TRUE(IsWinNT());
  // The test program carries the program's version resource.
  EXPECT_EQ(dmResource->GetVersionText(), "1.1.0.1");
  TVersionNumber Version;
  // Swapping the extension gives a path beside the program where no file is expected.
  EXPECT_THROW(GetFileVersion(ChangeFileExt(ParamStr(0), ".missing"), Version), EOSError);
}

TEST_F(DataModuleTest, ExecuteFileReportsTheShellsError) {
  const std::string Missing = ExtractFilePath(ParamStr(0)) + "no such program.exe";
  try {
    // FAIL returns from the test instead of throwing, so the handlers below see only what
    // ExecuteFile raises.
    dmResource->ExecuteFile(Missing, SW_SHOWNORMAL);
    FAIL() << "started a missing program";
  } catch (const EConvertError&) {
    FAIL() << "the built-in message must format";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.ClassName(), "Exception");
    // 2 is the system's code for a file that is not found. The built-in text names its arguments
    // by index, file name 0 and code 1, so it can print the code first.
    EXPECT_EQ(E.Message(), "Error 2 on starting \"" + Missing + "\".");
  }
}

// A translation whose placeholders do not fit reports the failure in the built-in words.
TEST_F(DataModuleTest, MessageWithWrongPlaceholdersGivesWayToTheBuiltInOne) {
  WriteFileBytes(LanguageFile, "[0409]\r\n2=Error %d on starting %s\r\n");
  SetSetting("LanguageID", "1033");
  const std::string Missing = ExtractFilePath(ParamStr(0)) + "missing.exe";
  try {
    dmResource->ExecuteFile(Missing, SW_SHOWNORMAL);
    FAIL() << "started a missing program";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.ClassName(), "Exception");
    EXPECT_EQ(E.Message(), "Error 2 on starting \"" + Missing + "\".");
  }
}

TEST_F(ErrorLogTest, WhatEscapesTheProgramEntryIsLogged) {
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int ExitCode;
    const char* Logged;  // nullptr: no log
  };
  // What is not one of the program's own exceptions is logged under the class name Exception. The
  // text of bad_alloc depends on the library, so that case stops at the header.
  const TCase Cases[] = {
      {"clean run", [] {}, 0, nullptr},
      {"system error", [] { throw EOSError("System Error.  Code: 5.\r\nAccess is denied", 5); }, 1,
       " exception class EOSError. Message:\r\nSystem Error.  Code: 5.\r\nAccess is denied\r\n"},
      {"standard exception", [] { throw std::bad_alloc(); }, 1, " exception class Exception. Message:\r\n"},
      {"anything else", [] { throw 42; }, 1, " exception class Exception. Message:\r\nUnknown exception\r\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Without this the record of an earlier case could satisfy a later one.
    testsupport::DeleteFileIfExists(LogName);
    EXPECT_EQ(RunLogged(Case.Body), Case.ExitCode);
    const std::string Log = ReadFileBytes(LogName);
    if (Case.Logged)
      EXPECT_NE(Log.find(Case.Logged), std::string::npos) << Log;
    else
      EXPECT_EQ(Log, "");
  }
}
