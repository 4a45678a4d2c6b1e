// Senders from all over the world in the new-mail window, read back in
// UTF-16 from the word labels: each name in its own letters whatever the
// system's code page. Run once under a Western and once under a Russian
// code page (MAILVANE_EXPECT_ACP names the one the run is meant to have).
#include "MessageWindowFixture.h"

#include <cstdlib>
#include <string>

using namespace notifytest;

namespace {

struct TSenderCase {
  const char* From;
  const char* Shown;  // UTF-8
};

// As mail programs write them: Q and B words in many character sets, names
// mixed with plain text, and raw 8-bit names.
const TSenderCase kSenders[] = {
    {"=?utf-8?Q?Jos=C3=A9_Mu=C3=B1oz_J=C3=B6rg?= <x@example.com>", "José Muñoz Jörg"},
    {"=?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <x@example.com>", "Иван Петров"},
    {"\"=?UTF-8?B?zpHOu86tzr7Osc69zrTPgc6/z4I=?=\" <x@example.com>", "Αλέξανδρος"},
    {"=?koi8-r?B?8NLJ18XU?= <x@example.com>", "Привет"},
    {"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2_=CC=E8=F0?= <x@example.com>", "Привет Мир"},
    {"=?iso-8859-1?Q?Fran=E7ois_Ch=E2teau?= <x@example.com>", "François Château"},
    {"=?ISO-8859-2?Q?=A3ukasz_=AF=F3=B3=E6?= <x@example.com>", "Łukasz Żółć"},
    {"=?windows-1252?Q?=C6r=F8sk=F8bing_=80uro?= <x@example.com>", "Ærøskøbing €uro"},
    {"=?iso-8859-7?B?w+n+8ePv8iDQ4fDh5Pzw7/Xr7/I=?= <x@example.com>", "Γιώργος Παπαδόπουλος"},
    {"=?koi8-u?B?9cvSwafOwSC31sHL?= <x@example.com>", "Україна Їжак"},
    {"=?gb2312?B?1cXOsA==?= <x@example.com>", "张伟"},
    {"=?GBK?B?1cXOsA==?= <x@example.com>", "张伟"},
    {"=?gb18030?B?zfW3vA==?= <x@example.com>", "王芳"},
    {"=?iso-2022-jp?B?GyRCOzNFREJATzobKEI=?= <x@example.com>", "山田太郎"},
    {"=?shift_jis?B?k2OShg==?= <x@example.com>", "田中"},
    {"=?euc-jp?B?urTGow==?= <x@example.com>", "佐藤"},
    {"=?big5?B?s6+kaqTl?= <x@example.com>", "陳大文"},
    {"=?euc-kr?B?sejDtrz2?= <x@example.com>", "김철수"},
    // An encoded word among plain text, as several mail programs write a title.
    {"Dr. =?UTF-8?Q?J=C3=B6rg?= Schmidt <x@example.com>", "Dr. Jörg Schmidt"},
    // Raw 8-bit: valid UTF-8 is UTF-8, anything else KOI8-R as ever.
    {"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m <x@example.com>", "Zoë Ångström"},
    {"\xF0\xD2\xC9\xD7\xC5\xD4 <x@example.com>", "Привет"},
    // A set nobody converts: the address stands in, as for any unreadable name.
    {"=?x-unknown?Q?abc?= <x@example.com>", "x@example.com"},
};

class UnicodeSenderTest : public MessageWindowTest {};

// The most a label grows past its text's advance for its last letter's tail.
const int kMostOverhang = 3;

TLabel* LabelOf(HWND Wnd) { return dynamic_cast<TLabel*>(TWinControl::FromHandle(Wnd)); }

// The width of a label's own text in its own font, as the system draws it.
int TextWidth(HWND Label) {
  wchar_t Text[1024] = L"";
  int Length = GetWindowTextW(Label, Text, 1024);
  HDC DC = GetDC(Label);
  HGDIOBJ Old = SelectObject(DC, reinterpret_cast<HGDIOBJ>(SendMessageW(Label, WM_GETFONT, 0, 0)));
  SIZE Size{};
  GetTextExtentPoint32W(DC, Text, Length, &Size);
  SelectObject(DC, Old);
  ReleaseDC(Label, DC);
  return Size.cx;
}

TEST_F(UnicodeSenderTest, TheRunHasTheCodePageItIsMeantFor) {
  const char* Expected = std::getenv("MAILVANE_EXPECT_ACP");
  ASSERT_NE(Expected, nullptr) << "run without MAILVANE_EXPECT_ACP";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(Expected)));
}

TEST_F(UnicodeSenderTest, EverySenderIsShownInItsOwnLetters) {
  for (const TSenderCase& Case : kSenders) {
    TfmMessage* Form = NewWindow();
    ExecuteWith(Form, 1, std::string(" ") + Case.From, 2048, [&] {
      auto Words = ChildrenOf(Form->paText->Handle());
      std::string Sender;
      for (const auto& W : Words)
        if (LabelOf(W.Wnd)->Tag() == 1) Sender += WindowTextUtf8(W.Wnd);
      EXPECT_EQ(Sender, Case.Shown) << Case.From;
      // Measured on the Unicode text, not on its code-page stand-ins: the
      // layout rules rest on these widths (with a pixel or two more for a
      // last letter whose tail reaches past its advance).
      for (const auto& W : Words) {
        if (LabelOf(W.Wnd)->Tag() != 1) continue;
        EXPECT_GE(W.Rect.right - W.Rect.left, TextWidth(W.Wnd)) << Case.From;
        EXPECT_LE(W.Rect.right - W.Rect.left, TextWidth(W.Wnd) + kMostOverhang) << Case.From;
        EXPECT_LE(W.Rect.right, Form->paText->Width()) << Case.From << " passes the panel's edge";
      }
      EXPECT_EQ(Form->SenderAddress(), "x@example.com");
      Click(Form->laCancel->Handle());
    });
    Form->Free();
  }
}

}  // namespace
