// Every window of the program at 96, 120, 144 and 192 DPI: nothing outside
// its parent, no overlap that the 96-DPI layout does not have, every caption
// inside its control, and the notifications in the work area's corner.
//
// The system takes its DPI when a process starts, so the test program runs
// itself once per DPI (the disabled Report test below) and reads back what
// that run found on its windows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/DataModuleFixture.h"
#include "install/fMain.h"
#include "mail/fLogin.h"
#include "notify/fMessage.h"
#include "notify/fUpdateMessage.h"
#include "settings_dialog/fConfiguration.h"
#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"
#include "ui/Timer.h"

using namespace testsupport;

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kReportVariable[] = "MAILVANE_DPI_REPORT";
const char kHoldVariable[] = "MAILVANE_DPI_HOLD_MS";
// A folder for a picture of every window, as tests/dpi/screenshots.sh asks.
const char kPicturesVariable[] = "MAILVANE_DPI_PICTURES";
const int kDesignDpi = 96;

// One control as the run at some DPI found it, in its parent's client area.
struct TControlRecord {
  std::string Window;  // which window (and page) it belongs to
  std::string Path;    // child indexes from the form down, stable across runs
  std::string Class;
  RECT Rect{};
  int ParentWidth = 0, ParentHeight = 0;
  // The room its caption needs, 0 when it shows none of its own.
  int TextWidth = 0, TextHeight = 0;
};

// A top-level window: its rectangle and the work area it was shown in.
struct TFormRecord {
  std::string Window;
  RECT Rect{}, Work{};
  bool InCorner = false;  // a notification: must sit in the work area's corner
};

struct TReport {
  std::vector<TControlRecord> Controls;
  std::vector<TFormRecord> Forms;
};

// ---------------------------------------------------------------------------
// The run at one DPI.

// The DPI this run was started at.
int ProcessDpi() {
  HDC Screen = GetDC(nullptr);
  const int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
  ReleaseDC(nullptr, Screen);
  return Dpi;
}

// What a caption needs beside its text: the check mark of a check box or
// radio button, the frame of a push button, the frame's notch of a group
// box; at 96 DPI, scaled like the rest.
int CaptionFrame(TWinControl* Control, int Dpi) {
  auto Scale = [Dpi](int Value) { return MulDiv(Value, Dpi, kDesignDpi); };
  if (dynamic_cast<TCheckBox*>(Control) || dynamic_cast<TRadioButton*>(Control)) return Scale(16);
  if (dynamic_cast<TButton*>(Control)) return Scale(6);
  if (dynamic_cast<TGroupBox*>(Control)) return Scale(10);
  return 0;
}

void MeasureCaption(TWinControl* Control, TControlRecord& Record) {
  // The folder is any path, shortened to fit in the middle (the status
  // window's own test looks at that).
  if (fmMain && Control == fmMain->laDirectory) return;
  // Edit boxes, lists and the tab strip show the user's content or lay out
  // their own items; pictures and shapes have no text.
  const bool Captioned = dynamic_cast<TLabel*>(Control) || dynamic_cast<TButtonControl*>(Control) ||
                         dynamic_cast<TButton*>(Control) || dynamic_cast<TGroupBox*>(Control);
  const std::wstring Text = Control->WideCaption();
  if (!Captioned || Text.empty()) return;
  HDC DC = GetDC(Control->Handle());
  HGDIOBJ Old = SelectObject(DC, reinterpret_cast<HGDIOBJ>(SendMessageW(Control->Handle(), WM_GETFONT, 0, 0)));
  auto* Label = dynamic_cast<TLabel*>(Control);
  const bool Wrapped = Label && Label->WordWrap();
  RECT R{0, 0, Wrapped ? Record.Rect.right - Record.Rect.left : 0, 0};
  DrawTextW(DC, Text.c_str(), -1, &R, DT_CALCRECT | (Wrapped ? DT_WORDBREAK : DT_SINGLELINE) | DT_EXPANDTABS);
  SelectObject(DC, Old);
  ReleaseDC(Control->Handle(), DC);
  Record.TextWidth = R.right - R.left + CaptionFrame(Control, ProcessDpi());
  Record.TextHeight = R.bottom - R.top;
}

void RecordControls(const std::string& Window, TWinControl* Parent, const std::string& Path, TReport& Report) {
  RECT Client{};
  GetClientRect(Parent->Handle(), &Client);
  int Index = 0;
  for (TWinControl* Child : Parent->Controls()) {
    TControlRecord Record;
    Record.Window = Window;
    Record.Path = Path + "/" + std::to_string(Index++);
    char Class[64] = "";
    GetClassNameA(Child->Handle(), Class, sizeof(Class));
    Record.Class = Class;
    GetWindowRect(Child->Handle(), &Record.Rect);
    MapWindowPoints(HWND_DESKTOP, Parent->Handle(), reinterpret_cast<POINT*>(&Record.Rect), 2);
    // A drop-down list's window also holds its closed list.
    if (dynamic_cast<TComboBox*>(Child)) {
      COMBOBOXINFO Info{};
      Info.cbSize = sizeof(Info);
      if (GetComboBoxInfo(Child->Handle(), &Info))
        Record.Rect.bottom = Record.Rect.top + (Info.rcItem.bottom + Info.rcItem.top);
    }
    Record.ParentWidth = Client.right;
    Record.ParentHeight = Client.bottom;
    MeasureCaption(Child, Record);
    Report.Controls.push_back(Record);
    RecordControls(Window, Child, Record.Path, Report);
  }
}

// The window as the screen shows it, as a 24-bit BMP file.
void SavePicture(HWND Wnd, const std::string& FileName) {
  RECT R{};
  GetWindowRect(Wnd, &R);
  const int W = R.right - R.left, H = R.bottom - R.top;
  HDC Screen = GetDC(nullptr);
  HDC Memory = CreateCompatibleDC(Screen);
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
  Info.bmiHeader.biWidth = W;
  Info.bmiHeader.biHeight = H;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 24;
  void* Bits = nullptr;
  HBITMAP Bitmap = CreateDIBSection(Screen, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
  HGDIOBJ Old = SelectObject(Memory, Bitmap);
  BitBlt(Memory, 0, 0, W, H, Screen, R.left, R.top, SRCCOPY);
  GdiFlush();
  const DWORD Row = static_cast<DWORD>((W * 3 + 3) & ~3), Size = Row * static_cast<DWORD>(H);
  BITMAPFILEHEADER File{};
  File.bfType = 0x4D42;
  File.bfOffBits = sizeof(File) + sizeof(Info.bmiHeader);
  File.bfSize = File.bfOffBits + Size;
  std::ofstream Out(FileName, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(&File), sizeof(File));
  Out.write(reinterpret_cast<const char*>(&Info.bmiHeader), sizeof(Info.bmiHeader));
  Out.write(static_cast<const char*>(Bits), Size);
  SelectObject(Memory, Old);
  DeleteObject(Bitmap);
  DeleteDC(Memory);
  ReleaseDC(nullptr, Screen);
}

void RecordForm(const std::string& Window, TForm* Form, bool InCorner, TReport& Report) {
  if (const std::string Folder = Env(kPicturesVariable); !Folder.empty())
    SavePicture(Form->Handle(), Folder + "\\" + Window + "-" + std::to_string(ProcessDpi()) + ".bmp");
  TFormRecord Record;
  Record.Window = Window;
  GetWindowRect(Form->Handle(), &Record.Rect);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &Record.Work, 0);
  Record.InCorner = InCorner;
  Report.Forms.push_back(Record);
  RecordControls(Window, Form, "", Report);
}

void WriteReport(const TReport& Report, const std::string& FileName) {
  std::ofstream Out(FileName);
  auto Rect = [&Out](const RECT& R) { Out << R.left << ' ' << R.top << ' ' << R.right << ' ' << R.bottom; };
  for (const TFormRecord& F : Report.Forms) {
    Out << "form " << F.Window << ' ';
    Rect(F.Rect);
    Out << ' ';
    Rect(F.Work);
    Out << ' ' << F.InCorner << '\n';
  }
  for (const TControlRecord& C : Report.Controls) {
    Out << "control " << C.Window << ' ' << C.Path << ' ' << C.Class << ' ';
    Rect(C.Rect);
    Out << ' ' << C.ParentWidth << ' ' << C.ParentHeight << ' ' << C.TextWidth << ' ' << C.TextHeight << '\n';
  }
}

// Keeps messages flowing for a while (a picture can be taken meanwhile).
void Pump(DWORD Ms) {
  for (DWORD Start = GetTickCount(); GetTickCount() - Start < Ms;) {
    Application->ProcessMessages();
    Sleep(10);
  }
}

DWORD HoldMs() { return static_cast<DWORD>(StrToIntDef(Env(kHoldVariable), 0)); }

// Runs Show (which shows Form modally) and records the form once it is up.
template <class T>
void RecordModal(const std::string& Window, T* Form, bool InCorner, TReport& Report,
                 const std::function<void()>& Show) {
  TTimer Look(nullptr);
  Look.SetInterval(200);
  Look.SetOnTimer([&](TComponent*) {
    Look.SetEnabled(false);
    RecordForm(Window, Form, InCorner, Report);
    Pump(HoldMs());
    Form->Close();
  });
  Look.SetEnabled(true);
  Show();
}

class DpiRun : public DataModuleTest {};

}  // namespace

TEST_F(DpiRun, DISABLED_Report) {
  const std::string ReportFile = Env(kReportVariable);
  ASSERT_FALSE(ReportFile.empty());
  TReport Report;

  ASSERT_NE(fmMain, nullptr);
  fmMain->Localize();
  fmMain->Show();
  Pump(300 + HoldMs());
  RecordForm("status", fmMain, false, Report);
  fmMain->Hide();

  {
    TFormHolder<TfmConfiguration> Dialog;
    Dialog->Show();
    const char* Names[] = {"settings-general", "settings-sound", "settings-updates"};
    TTabSheet* Pages[] = {Dialog->tsMain, Dialog->tsSound, Dialog->tsUpdater};
    for (int I = 0; I < 3; ++I) {
      Dialog->pcMain->SetActivePage(Pages[I]);
      Pump(200 + HoldMs());
      RecordForm(Names[I], Dialog.operator->(), false, Report);
    }
    Dialog->Hide();
  }
  {
    TFormHolder<TfmLogin> Login;
    std::string User = "joe", Password;
    bool Save = true;
    RecordModal("logon", Login.operator->(), false, Report,
                [&] { Login->Execute("pop.example.com", "Home mail", User, Password, Save); });
  }
  {
    TFormHolder<TfmMessage> Message;
    RecordModal("message-one", Message.operator->(), true, Report, [&] {
      Message->Execute(1, "\"Anna Maria Papadopoulou-Konstantinidou\" <anna.papadopoulou@mail.example.com>", 2048);
    });
  }
  {
    TFormHolder<TfmMessage> Message;
    RecordModal("message-several", Message.operator->(), true, Report, [&] { Message->Execute(4, "", 24 * 1024); });
  }
  {
    TFormHolder<TfmUpdateMessage> Update;
    RecordModal("update", Update.operator->(), true, Report, [&] {
      Update->Execute(TVersionNumber{1, 2, 0, 0}, "https://www.example.com/", EncodeDate(2026, 11, 20));
    });
  }
  WriteReport(Report, ReportFile);
}

// ---------------------------------------------------------------------------
// The runs, and what they must show.

namespace {

TReport ReadReport(const std::string& FileName) {
  TReport Report;
  std::ifstream In(FileName);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    std::string Kind;
    Fields >> Kind;
    if (Kind == "form") {
      TFormRecord F;
      Fields >> F.Window >> F.Rect.left >> F.Rect.top >> F.Rect.right >> F.Rect.bottom >> F.Work.left >> F.Work.top >>
          F.Work.right >> F.Work.bottom >> F.InCorner;
      Report.Forms.push_back(F);
    } else if (Kind == "control") {
      TControlRecord C;
      Fields >> C.Window >> C.Path >> C.Class >> C.Rect.left >> C.Rect.top >> C.Rect.right >> C.Rect.bottom >>
          C.ParentWidth >> C.ParentHeight >> C.TextWidth >> C.TextHeight;
      Report.Controls.push_back(C);
    }
  }
  return Report;
}

// Runs the Report test in a process of its own at Dpi.
TReport RunAt(int Dpi) {
  SetDwordValue(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", static_cast<DWORD>(Dpi));
  const std::string ReportFile = MakeTempDir("dpi") + "report.txt";
  SetEnvironmentVariableA(kReportVariable, ReportFile.c_str());
  std::string Command = "\"" + ParamStr(0) + "\" --gtest_also_run_disabled_tests --gtest_filter=DpiRun.DISABLED_Report";
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  PROCESS_INFORMATION Process{};
  std::vector<char> Line(Command.begin(), Command.end());
  Line.push_back('\0');
  EXPECT_TRUE(CreateProcessA(nullptr, Line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process));
  DWORD Code = 1;
  if (Process.hProcess) {
    EXPECT_EQ(WaitForSingleObject(Process.hProcess, 120000), WAIT_OBJECT_0) << "the run at " << Dpi << " DPI";
    GetExitCodeProcess(Process.hProcess, &Code);
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);
  }
  EXPECT_EQ(Code, 0u) << "the run at " << Dpi << " DPI failed";
  TReport Report = ReadReport(ReportFile);
  DeleteFileA(ReportFile.c_str());
  return Report;
}

bool Overlap(const RECT& A, const RECT& B) {
  RECT Both{};
  return IntersectRect(&Both, &A, &B) != FALSE;
}

std::string Describe(const TControlRecord& C) {
  std::ostringstream S;
  S << C.Window << " control " << C.Path << " (" << C.Class << ") at " << C.Rect.left << "," << C.Rect.top << " "
    << C.Rect.right - C.Rect.left << "x" << C.Rect.bottom - C.Rect.top;
  return S.str();
}

// Pairs of siblings that overlap, named by window and paths.
std::set<std::string> Overlaps(const TReport& Report) {
  std::map<std::string, std::vector<const TControlRecord*>> Siblings;
  for (const TControlRecord& C : Report.Controls)
    Siblings[C.Window + " " + C.Path.substr(0, C.Path.rfind('/'))].push_back(&C);
  std::set<std::string> Result;
  for (const auto& [Parent, List] : Siblings)
    for (std::size_t I = 0; I < List.size(); ++I)
      for (std::size_t J = I + 1; J < List.size(); ++J)
        if (Overlap(List[I]->Rect, List[J]->Rect))
          Result.insert(Parent + ": " + List[I]->Path + " and " + List[J]->Path);
  return Result;
}

}  // namespace

TEST(WindowDpi, EveryWindowScalesItsLayoutFontsAndFixedSizes) {
  const TReport Design = RunAt(kDesignDpi);
  ASSERT_FALSE(Design.Controls.empty());
  const std::set<std::string> DesignOverlaps = Overlaps(Design);
  std::map<std::string, RECT> DesignForms;
  for (const TFormRecord& F : Design.Forms) DesignForms[F.Window] = F.Rect;

  for (int Dpi : {kDesignDpi, 120, 144, 192}) {
    SCOPED_TRACE(std::to_string(Dpi) + " DPI");
    const TReport Report = Dpi == kDesignDpi ? Design : RunAt(Dpi);
    ASSERT_EQ(Report.Controls.size(), Design.Controls.size());
    for (const TControlRecord& C : Report.Controls) {
      EXPECT_TRUE(C.Rect.left >= 0 && C.Rect.top >= 0 && C.Rect.right <= C.ParentWidth &&
                  C.Rect.bottom <= C.ParentHeight)
          << Describe(C) << " reaches outside its parent of " << C.ParentWidth << "x" << C.ParentHeight;
      EXPECT_LE(C.TextWidth, C.Rect.right - C.Rect.left) << Describe(C) << ": its caption is cut";
      EXPECT_LE(C.TextHeight, C.Rect.bottom - C.Rect.top) << Describe(C) << ": its caption is cut";
    }
    for (const std::string& Pair : Overlaps(Report))
      EXPECT_TRUE(DesignOverlaps.count(Pair)) << "overlapping only above 96 DPI: " << Pair;
    for (const TFormRecord& F : Report.Forms) {
      const RECT& At96 = DesignForms[F.Window];
      // The whole window grows with the DPI (within rounding), not just its fonts.
      EXPECT_NEAR(F.Rect.right - F.Rect.left, MulDiv(At96.right - At96.left, Dpi, kDesignDpi), Dpi / 8)
          << F.Window << " is not scaled";
      if (!F.InCorner) continue;
      EXPECT_EQ(F.Rect.bottom, F.Work.bottom) << F.Window << " is not just above the task bar";
      EXPECT_GE(F.Rect.right, F.Work.right - 2) << F.Window << " left the work area's right edge";
      EXPECT_LE(F.Rect.right, F.Work.right) << F.Window << " reaches past the work area";
    }
  }
}
