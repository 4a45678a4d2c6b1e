// The new-mail window as a user meets it: placed above the task bar, the
// sender laid out word by word, the links, the closing timer.
#include "MessageWindowFixture.h"
#include "install/WindowTestSupport.h"

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

using namespace notifytest;
using windowtest::TBox;
using windowtest::TBoxWatcher;

namespace {

// The class name of the shell's own task bar. TTaskbar registers a window class under it, so a
// lookup by class name can meet the window made here.
const char kTrayClass[] = "Shell_TrayWnd";
const int kTaskbarHeight = 30;

RECT ScreenRect() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// A task bar of known height at the bottom of the screen, with the work area
// the shell leaves above it. It is found before the system's own (if any),
// which may have no height at all.
class TTaskbar {
 public:
  // The work area is the screen less the bar's 30 pixels: 1024x768 leaves 1024x738. FWorkArea is
  // declared before FWnd, so it is in place before the window exists and goes after the destructor
  // has destroyed the window.
  TTaskbar() : FWorkArea({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - kTaskbarHeight}) {
    WNDCLASSA Class{};
    Class.lpfnWndProc = DefWindowProcA;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.lpszClassName = kTrayClass;
    // The result is left unchecked: from the second test in a process on, the class already
    // exists, and the earlier registration serves.
    RegisterClassA(&Class);
    int Width = GetSystemMetrics(SM_CXSCREEN), Height = GetSystemMetrics(SM_CYSCREEN);
    // Without WS_VISIBLE the bar stays hidden, which is enough for FindWindowA, as it finds hidden
    // windows too.
    FWnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kTrayClass, "", WS_POPUP, 0, Height - kTaskbarHeight,
                           Width, kTaskbarHeight, nullptr, nullptr, Class.hInstance, nullptr);
  }
  ~TTaskbar() { DestroyWindow(FWnd); }
  // The destructor destroys the window, so a copy would destroy the same handle twice.
  TTaskbar(const TTaskbar&) = delete;
  TTaskbar& operator=(const TTaskbar&) = delete;
  HWND Handle() const { return FWnd; }

 private:
  testsupport::TWorkArea FWorkArea;
  HWND FWnd;
};

class MessageTest : public MessageWindowTest {
 protected:
  void SetUp() override {
    MessageWindowTest::SetUp();
    Taskbar = std::make_unique<TTaskbar>();
    // Stops the test if another window answers to the class name, because the positions below
    // count on the bar made here.
    ASSERT_EQ(FindWindowA(kTrayClass, nullptr), Taskbar->Handle());
  }
  void TearDown() override {
    Taskbar.reset();
    MessageWindowTest::TearDown();
  }

  std::unique_ptr<TTaskbar> Taskbar;
};

// Gives null for a control that is not a TLabel. Callers use the result at once, so pass the
// handles of labels.
TLabel* LabelOf(HWND Wnd) { return dynamic_cast<TLabel*>(TWinControl::FromHandle(Wnd)); }

RECT RectInParentOf(HWND Wnd) {
  RECT R{};
  GetWindowRect(Wnd, &R);
  // With a count of 2 the rectangle is taken as two points, so both corners move from screen to
  // parent coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(Wnd), reinterpret_cast<POINT*>(&R), 2);
  return R;
}

std::vector<std::string> TextsOf(const std::vector<TChild>& Children) {
  std::vector<std::string> Texts;
  for (const auto& C : Children) Texts.push_back(C.Text);
  return Texts;
}

// Every word label either continues the line of the one before it or, when it
// would have reached the panel's right edge there, starts the next line.
void ExpectWordLayout(const std::vector<TChild>& Words, int PanelWidth) {
  // Each word is compared with the one before it, so the first word's place is not checked, and an
  // empty or one-word list passes.
  for (size_t I = 1; I < Words.size(); ++I) {
    const RECT &Prev = Words[I - 1].Rect, &R = Words[I].Rect;
    int Width = R.right - R.left;
    // Strictly less: a word that would end exactly on the edge wraps. With a panel of 250, a word
    // of 50 after one that ends at 200 goes to the next line, and a word of 49 stays.
    if (Prev.right + Width < PanelWidth) {
      EXPECT_EQ(R.left, Prev.right) << Words[I].Text;
      EXPECT_EQ(R.top, Prev.top) << Words[I].Text;
    } else {
      EXPECT_EQ(R.left, 0) << Words[I].Text;
      EXPECT_EQ(R.top, Prev.bottom) << Words[I].Text;
    }
  }
}

TEST_F(MessageTest, CountZeroShowsNothing) {
  TfmMessage* Form = NewWindow();
  // Called directly and not through ExecuteWith, since no window comes up for a callback to work
  // in. The result 0 and the empty panel show that Execute left before building any label.
  EXPECT_EQ(Form->Execute(0, " Support Desk <support@example.com>", 100), 0);
  EXPECT_FALSE(Form->Visible());
  EXPECT_TRUE(ChildrenOf(Form->paText->Handle()).empty());
  Form->Free();
}

TEST_F(MessageTest, OneMessageShowsTheSenderAboveTheTaskbar) {
  TfmMessage* Form = NewWindow();
  // The application's window is made visible first; otherwise the check below that Execute has
  // hidden it would pass without proving anything.
  ShowWindow(Application->Handle(), SW_SHOWNOACTIVATE);
  int Result = ExecuteWith(Form, 1, " Support Desk <support@example.com>", 2048, [&] {
    RECT R;
    GetWindowRect(Form->Handle(), &R);
    // The 293 is the window's width of 292 and a gap of one pixel at the right. On a 1024x768
    // screen the window spans 731 to 1023 across and 621 to 738 down, so it stands directly on the
    // bar.
    EXPECT_EQ(R.left, GetSystemMetrics(SM_CXSCREEN) - 293);
    EXPECT_EQ(R.top, GetSystemMetrics(SM_CYSCREEN) - 117 - kTaskbarHeight);
    EXPECT_EQ(R.right - R.left, 292);
    EXPECT_EQ(R.bottom - R.top, 117);
    LONG ExStyle = GetWindowLongA(Form->Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(ExStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(ExStyle & WS_EX_LAYERED);
    EXPECT_FALSE(GetWindowLongA(Form->Handle(), GWL_STYLE) & WS_CAPTION);
    COLORREF Key = 0;
    BYTE Alpha = 0;
    DWORD Flags = 0;
    // Pixels in the key colour are not drawn, which lets the window have a shape other than its
    // rectangle. The flag is checked as well, since the key has no effect without LWA_COLORKEY.
    EXPECT_TRUE(GetLayeredWindowAttributes(Form->Handle(), &Key, &Alpha, &Flags));
    EXPECT_TRUE(Flags & LWA_COLORKEY);
    EXPECT_EQ(Key, RGB(255, 0, 255));
    EXPECT_FALSE(IsWindowVisible(Application->Handle())) << "the task-bar button stays";
    EXPECT_NE(GetForegroundWindow(), Form->Handle()) << "the window took the focus";
    EXPECT_TRUE(Form->tiClosing->Enabled());

    auto Words = ChildrenOf(Form->paText->Handle());
    // The opening phrase is one label, while the sender and the text after it are split at blanks.
    // "2 KB." stays whole because its blank is the keep-together character until the label gets
    // its text.
    EXPECT_EQ(TextsOf(Words),
              (std::vector<std::string>{"New mail has arrived from ", "Support ", "Desk", ", ", "size ", "2 KB."}));
    std::vector<intptr_t> Tags;
    for (const auto& W : Words) Tags.push_back(LabelOf(W.Wnd)->Tag());
    // Tag 1 marks the words that belong to the sender's link; 0 is plain text.
    EXPECT_EQ(Tags, (std::vector<intptr_t>{0, 1, 1, 0, 0, 0}));
    ExpectWordLayout(Words, Form->paText->Width());
    EXPECT_EQ(Form->SenderAddress(), "support@example.com");
    // Each sender word has its tooltip, the other words none.
    for (const auto& W : Words) {
      char Tip[256] = "";
      TOOLINFOA Info{};
      Info.cbSize = sizeof(Info);
      Info.hwnd = Form->Handle();
      // The tooltip control knows a tool by the owner's handle together with this id, here the
      // handle of the word's label. For a label that has no tool the buffer keeps the empty text
      // it started with.
      Info.uId = reinterpret_cast<UINT_PTR>(W.Wnd);
      Info.lpszText = Tip;
      SendMessageA(Form->ToolTip(), TTM_GETTEXTA, sizeof(Tip), reinterpret_cast<LPARAM>(&Info));
      EXPECT_EQ(std::string(Tip), LabelOf(W.Wnd)->Tag() ? "Write a message" : "") << W.Text;
    }

    EXPECT_EQ(WindowText(Form->laTitle->Handle()), "Notification");
    EXPECT_EQ(WindowText(Form->laOpen->Handle()), "Open ...");
    EXPECT_EQ(WindowText(Form->laCancel->Handle()), "Cancel");
    // The fonts tie no character set to the names they show, which come in every script.
    for (TLabel* La : Form->paText->ControlsOf<TLabel>()) {
      EXPECT_EQ(La->Font().Name, "Times New Roman");
      // A negative height is the height of the characters without the leading above them, so -13
      // asks for 13 pixels.
      EXPECT_EQ(La->Font().Height, -13);
      EXPECT_EQ(La->Font().Charset, DEFAULT_CHARSET);
    }
    EXPECT_EQ(Form->laTitle->Font().Height, -32);
    EXPECT_EQ(Form->laTitle->Font().Style, fsBold);
    EXPECT_EQ(Form->laTitle->Font().Color, clActiveCaption);
    // The click ends the modal loop inside Execute. A callback that leaves the window open would
    // have the test wait for the closing timer.
    Click(Form->laCancel->Handle());
  });
  EXPECT_EQ(Result, mrCancel);
  EXPECT_FALSE(Form->Visible());
  Form->Free();
}

TEST_F(MessageTest, TheWindowSitsInTheWorkAreaCornerWhereverTheTaskbarIs) {
  const RECT Screen = ScreenRect();
  // Differs from the 30 pixels of the fixture's bar, so a position worked out from that window
  // instead of the work area would not match.
  const int Bar = 48;
  const std::pair<const char*, RECT> Cases[] = {
      {"bottom", {0, 0, Screen.right, Screen.bottom - Bar}},
      {"top", {0, Bar, Screen.right, Screen.bottom}},
      {"left", {Bar, 0, Screen.right, Screen.bottom}},
      {"right", {0, 0, Screen.right - Bar, Screen.bottom}},
      {"none", Screen},
  };
  for (const auto& [Dock, Area] : Cases) {
    SCOPED_TRACE(Dock);
    // Takes the place of the fixture's work area for one round. It must stand before Execute,
    // which places the window.
    testsupport::TWorkArea WorkArea(Area);
    TfmMessage* Form = NewWindow();
    // Area is captured under an initialiser because a structured binding cannot be captured by
    // name before C++20.
    ExecuteWith(Form, 1, " a@example.com", 10, [&, &Area = Area] {
      RECT R;
      GetWindowRect(Form->Handle(), &R);
      // The gap of one pixel is at the right side; at the bottom the window touches the edge of
      // the work area.
      EXPECT_EQ(R.right, Area.right - 1);
      EXPECT_EQ(R.bottom, Area.bottom);
      EXPECT_TRUE(Form->tiClosing->Enabled());
      Click(Form->laCancel->Handle());
    });
    Form->Free();
  }
}

TEST_F(MessageTest, LongSenderWrapsWordByWordAndKeepsTheSizeTogether) {
  TfmMessage* Form = NewWindow();
  const std::string Name = "Konstantin Konstantinopolsky Vasilyevich of the Grand Northern Mail Company";
  // 123456789 bytes are 117.7 times 1048576, and the fraction is dropped, which gives the 117 MB
  // expected below.
  ExecuteWith(Form, 1, " " + Name + " <k@example.com>", 123456789, [&] {
    auto Words = ChildrenOf(Form->paText->Handle());
    ExpectWordLayout(Words, Form->paText->Width());
    int Lines = 1;
    std::string Sender;
    for (size_t I = 1; I < Words.size(); ++I) {
      // A label at the left edge opens a line. The count starts at 1 for the line that the opening
      // phrase begins.
      if (Words[I].Rect.left == 0) ++Lines;
      if (LabelOf(Words[I].Wnd)->Tag() == 1) Sender += Words[I].Text;
    }
    EXPECT_GE(Lines, 3);
    // The words keep their blanks, so joining the sender's labels must give the name back with
    // nothing lost at a line break.
    EXPECT_EQ(Sender, Name);
    // The size is one word, never split over two lines.
    EXPECT_EQ(Words.back().Text, "117 MB.");
    Click(Form->laCancel->Handle());
  });
  Form->Free();
}

TEST_F(MessageTest, ASenderOfThousandsOfWordsFillsThePanelAndNoMore) {
  // Five bytes are added until 65536 is reached, which makes 13108 words and 65540 bytes, far more
  // than the panel can hold.
  std::string Name;
  while (Name.size() < 64 * 1024) Name += "Word ";
  TfmMessage* Form = NewWindow();
  const DWORD Start = GetTickCount();
  DWORD ShownAfter = 0;
  ExecuteWith(Form, 1, " " + Name + "<many@example.com>", 10, [&] {
    // Taken first in the callback, so the time covers building and showing the window but not the
    // checks.
    ShownAfter = GetTickCount() - Start;
    auto Words = ChildrenOf(Form->paText->Handle());
    const int Height = Form->paText->ClientHeight();
    ASSERT_GE(Words.size(), 2u);
    ExpectWordLayout(Words, Form->paText->Width());
    // Only the word that went to a new line below the bottom edge lies outside.
    for (size_t I = 0; I + 1 < Words.size(); ++I) EXPECT_LT(Words[I].Rect.top, Height) << I;
    // The layout finds the panel full when a word lands below its bottom edge. That word is the
    // last label, so the number of labels depends on the panel's size and not on the length of the
    // name.
    EXPECT_GE(Words.back().Rect.top, Height);
    Click(Form->laCancel->Handle());
  });
  // A figure to look at, not a limit: the machine's speed decides it.
  std::printf("a 64 KiB sender was shown after %lu ms\n", static_cast<unsigned long>(ShownAfter));
  Form->Free();
}

TEST_F(MessageTest, AWordReachingThePanelEdgeMovesToTheNextLine) {
  TfmMessage* Form = NewWindow();
  int X = 0, Y = 0;
  // X and Y are the position for the next word and are moved on by the call. Starting from 0, X
  // comes back as the width of "Desk".
  Form->AddSenderWords("Desk", X, Y);
  const int Word = X, PanelWidth = Form->paText->Width();
  ASSERT_GT(Word, 0);
  // The first label stands at the top, so its bottom is the height of one line.
  int Height = ChildrenOf(Form->paText->Handle()).back().Rect.bottom;

  // One pixel short of the edge: the word stays on the line.
  X = PanelWidth - Word - 1;
  Y = 0;
  // With a panel of 270 and a word of 30, X starts at 239 and the word ends at 269, which is still
  // below 270. The labels of earlier calls stay in the panel, so the newest is read with back().
  Form->AddSenderWords("Desk", X, Y);
  EXPECT_EQ(X, PanelWidth - 1);
  EXPECT_EQ(Y, 0);
  RECT R = ChildrenOf(Form->paText->Handle()).back().Rect;
  EXPECT_EQ(R.left, PanelWidth - Word - 1);

  // Exactly at the edge: the next line.
  X = PanelWidth - Word;
  Y = 0;
  // With the same numbers X starts at 240 and the word would end at 270, which is no longer below
  // the width. It goes to the left edge of the next line, and X comes back as 30.
  Form->AddSenderWords("Desk", X, Y);
  EXPECT_EQ(X, Word);
  EXPECT_EQ(Y, Height);
  R = ChildrenOf(Form->paText->Handle()).back().Rect;
  EXPECT_EQ(R.left, 0);
  EXPECT_EQ(R.top, Height);

  // Wider than the panel: a line of its own, and the next word after it.
  X = 0;
  Y = 0;
  // The text splits into the wide word with its blank and "next". The wide word cannot fit at any
  // X, so it must start at the left edge and push "next" below it.
  Form->AddPlainWords(std::string(80, 'W') + " next", X, Y);
  auto Words = ChildrenOf(Form->paText->Handle());
  EXPECT_EQ(Words[Words.size() - 2].Rect.left, 0);
  EXPECT_EQ(Words.back().Rect.left, 0);
  EXPECT_EQ(Words.back().Rect.top, Words[Words.size() - 2].Rect.bottom);
  Form->Free();
}

TEST_F(MessageTest, AWordLongerThanALineEndsInAnEllipsisInsideThePanel) {
  struct TCase {
    const char* Name;
    std::string Sender;
    std::string Word;  // the word that cannot fit on a line of its own
  };
  const std::string Greek =
      "\xce\xa0\xce\xb1\xcf\x80\xce\xb1\xce\xb4\xcf\x8c\xcf\x80\xce\xbf\xcf\x85\xce\xbb\xce\xbf\xcf\x82";
  const std::string Address = "konstantinos.papadopoulos.the.third@subdomain.mail.example.com";
  // Neither long word has a blank in it, so there is no place to split it. The second case has no
  // display name, and the address is shown in its place.
  const TCase Cases[] = {
      {"a Greek name", "\"" + Greek + Greek + Greek + Greek + "\" <p@example.com>", Greek + Greek + Greek + Greek},
      {"a long address as the name", "<" + Address + ">", Address},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TfmMessage* Form = NewWindow();
    ExecuteWith(Form, 1, Case.Sender, 2048, [&] {
      const int Width = Form->paText->ClientWidth();
      auto Words = ChildrenOf(Form->paText->Handle());
      bool Found = false;
      for (const TChild& W : Words) {
        // Checked for each label and not just the long one, as the words around it must stay
        // inside the panel too.
        EXPECT_LE(W.Rect.right, Width) << WindowTextUtf8(W.Wnd) << " reaches past the panel";
        EXPECT_GE(W.Rect.left, 0);
        // Compared with the full text: the label keeps the whole word as its caption, and the
        // ellipsis appears in the drawing alone.
        if (WindowTextUtf8(W.Wnd) != Case.Word) continue;
        Found = true;
        // Cut where it is drawn, not in what a screen reader reads.
        EXPECT_TRUE(LabelOf(W.Wnd)->EndEllipsis());
        EXPECT_EQ(W.Rect.left, 0);
        EXPECT_EQ(LabelOf(W.Wnd)->Tag(), 1) << "still a link to the sender";
      }
      // Without this the checks inside the loop would be skipped unnoticed if the word had been
      // split or changed.
      EXPECT_TRUE(Found) << "the long word as one label";
      // The mouse on it changes its font, not its width.
      Hover(Words[1].Wnd);
      // The rectangle is read again, because Words holds the places from before the mouse arrived.
      EXPECT_LE(RectInParentOf(Words[1].Wnd).right, Width);
      Click(Form->laCancel->Handle());
    });
    Form->Free();
  }
}

// The columns the caption's ink takes, drawn as the label draws it.
int InkWidthOf(HWND Label) {
  // Draws the caption in black on a white bitmap and returns one more than the last column that is
  // not white, or 0 for a caption that leaves no ink. Ink beyond the 1000 columns would not be
  // counted.
  const std::wstring Text = LabelOf(Label)->WideCaption();
  HDC Screen = GetDC(Label);
  HDC Memory = CreateCompatibleDC(Screen);
  const int Room = 1000, Height = 60;
  // Made to match the window's DC and not the memory DC, which starts out with a monochrome bitmap
  // and would give another one.
  HBITMAP Bitmap = CreateCompatibleBitmap(Screen, Room, Height);
  HGDIOBJ OldBitmap = SelectObject(Memory, Bitmap);
  // The font belongs to the label. It is borrowed for the drawing and must not be deleted here.
  HGDIOBJ OldFont = SelectObject(Memory, reinterpret_cast<HGDIOBJ>(SendMessageW(Label, WM_GETFONT, 0, 0)));
  RECT All{0, 0, Room, Height};
  FillRect(Memory, &All, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawTextW(Memory, Text.c_str(), -1, &All, DT_NOPREFIX | DT_EXPANDTABS);
  int Ink = 0;
  // The columns run from left to right, so the last one with ink decides: ink up to column 41
  // gives 42.
  for (int X = 0; X < Room; ++X)
    for (int Y = 0; Y < Height; ++Y)
      if (GetPixel(Memory, X, Y) != RGB(255, 255, 255)) Ink = X + 1;
  // The old font and bitmap go back first, since a bitmap cannot be deleted properly while it is
  // selected into a DC.
  SelectObject(Memory, OldFont);
  SelectObject(Memory, OldBitmap);
  DeleteObject(Bitmap);
  DeleteDC(Memory);
  ReleaseDC(Label, Screen);
  return Ink;
}

TEST_F(MessageTest, EveryWordHasRoomForItsWholeLastLetter) {
  // A Greek name ends in a final sigma, whose tail reaches past its advance.
  for (const char* Sender :
       {" =?iso-8859-7?B?w+n+8ePv8iDQ4fDh5Pzw7/Xr7/I=?= <giorgos@example.com>",
        " =?utf-8?Q?=CE=9D=CE=AF=CE=BA=CE=BF=CF=82_=CE=9C=CE=AC=CF=81=CE=BA=CE=BF=CF=82?= <n@example.com>"}) {
    SCOPED_TRACE(Sender);
    TfmMessage* Form = NewWindow();
    // A label clips what it draws to its own width, so ink wider than the label means a letter cut
    // off at the end.
    ExecuteWith(Form, 1, Sender, 2048, [&] {
      for (const TChild& W : ChildrenOf(Form->paText->Handle()))
        EXPECT_LE(InkWidthOf(W.Wnd), W.Rect.right - W.Rect.left) << WindowTextUtf8(W.Wnd) << " is cut at its end";
      Click(Form->laCancel->Handle());
    });
    Form->Free();
  }
}

TEST_F(MessageTest, ARightToLeftNameIsOneRunAndOneLink) {
  struct TCase {
    const char* Name;
    std::string DisplayName;
    // True for a name that reads from right to left. Its words must share one label: separate
    // labels are set from left to right and would put the words in reverse order.
    bool OneRun;
  };
  const TCase Cases[] = {
      // "Moshe Cohen Levi" and "Muhammad Abd Allah".
      {"Hebrew", "\xd7\x9e\xd7\xa9\xd7\x94 \xd7\x9b\xd7\x94\xd7\x9f \xd7\x9c\xd7\x95\xd7\x99", true},
      {"Arabic", "\xd9\x85\xd8\xad\xd9\x85\xd8\xaf \xd8\xb9\xd8\xa8\xd8\xaf \xd8\xa7\xd9\x84\xd9\x84\xd9\x87", true},
      // A Latin name with a Hebrew word in it reads left to right, word by word.
      {"Latin first", "Dana \xd7\x9b\xd7\x94\xd7\x9f Smith", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TfmMessage* Form = NewWindow();
    ExecuteWith(Form, 1, "\"" + Case.DisplayName + "\" <name@example.com>", 2048, [&] {
      std::vector<TLabel*> Sender;
      std::string Text;
      for (const TChild& W : ChildrenOf(Form->paText->Handle())) {
        TLabel* La = LabelOf(W.Wnd);
        // Labels that are not part of the sender's link are passed over, so the counts below are
        // of sender labels alone.
        if (La->Tag() != 1) continue;
        Sender.push_back(La);
        Text += WindowTextUtf8(W.Wnd);
        EXPECT_EQ(La->RightToLeftReading(), Case.OneRun);
      }
      if (Case.OneRun) {
        ASSERT_EQ(Sender.size(), 1u);
        EXPECT_EQ(Text, Case.DisplayName);
      } else {
        // One label for each of the three words. Each keeps its blank, so together they still give
        // the display name.
        EXPECT_EQ(Sender.size(), 3u);
        EXPECT_EQ(Text, Case.DisplayName);
      }
      Click(Form->laCancel->Handle());
    });
    Form->Free();
  }
}

TEST_F(MessageTest, SeveralMessagesShowCountAndSizeWithoutSender) {
  // A negative count is no single message either.
  const std::tuple<int32_t, int64_t, std::string> Cases[] = {
      {3, 15000, "You have 3 new messages, total size 14 KB."},
      {21, 2, "You have 21 new messages, total size 2 bytes."},
      {-2, -1, "You have -2 new messages, total size -1 bytes."},
  };
  // The expected texts follow from whole division and the last digit: 15000 / 1024 is 14, and -2
  // and -1 are printed with their sign.
  for (const auto& [Count, Size, Text] : Cases) {
    TfmMessage* Form = NewWindow();
    ExecuteWith(Form, Count, " Support Desk <support@example.com>", Size, [&, &Text = Text] {
      auto Children = ChildrenOf(Form->paText->Handle());
      ASSERT_EQ(Children.size(), 1u);
      EXPECT_EQ(Children[0].Text, Text);
      RECT Client;
      GetClientRect(Form->paText->Handle(), &Client);
      // The whole text is one label that fills the panel and wraps its own lines, unlike the word
      // labels of a single message.
      EXPECT_TRUE(EqualRect(&Children[0].Rect, &Client));
      EXPECT_EQ(LabelOf(Children[0].Wnd)->Tag(), 0);
      EXPECT_TRUE(LabelOf(Children[0].Wnd)->WordWrap());
      Click(Form->laCancel->Handle());
    });
    // A sender was passed in, but it is not taken over when the count is not one.
    EXPECT_EQ(Form->SenderAddress(), "");
    Form->Free();
  }
}

TEST_F(MessageTest, LanguageFileGivesCountFormsAndSizeEndings) {
  // 1049 is 0419 in hexadecimal, the name of the section in the language file below.
  SetSetting("LanguageID", "1049");
  testsupport::WriteFileBytes(
      LanguageFile, "[0419]\r\n211=%s; %s\r\n224=s\r\n225=x\r\n230=letter\r\n231=letters2\r\n232=letters5\r\n");
  TfmMessage* Form = NewWindow();
  // Without a text of its own for 21, 31 ..., the file's form for 1 serves them.
  const std::pair<int32_t, std::string> Counts[] = {
      {1, "1 letter"}, {21, "21 letter"}, {22, "22 letters2"}, {25, "25 letters5"}, {12, "12 letters5"}};
  for (const auto& [Count, Text] : Counts) EXPECT_EQ(Form->FormatMessageCount(Count), Text);
  // 3 takes the ending of text 224 and 1 that of text 225. The file has no text for the unit, so
  // the built-in KB stays in front of the ending.
  EXPECT_EQ(Form->FormatSize(3 * 1024), "3\x7FKBs");
  EXPECT_EQ(Form->FormatSize(1024), "1\x7FKBx");
  ExecuteWith(Form, 22, "", 3 * 1024 * 1024, [&] {
    // Text 211 takes the count's text and then the size's, and the keep-together character has
    // become a blank in the caption.
    EXPECT_EQ(ChildrenOf(Form->paText->Handle()).at(0).Text, "22 letters2; 3 MBs");
    Click(Form->laCancel->Handle());
  });
  Form->Free();
}

TEST_F(MessageTest, PointingAtOneSenderWordLightsUpAllOfThem) {
  TfmMessage* Form = NewWindow();
  ExecuteWith(Form, 1, " Support Desk <support@example.com>", 10, [&] {
    auto Words = ChildrenOf(Form->paText->Handle());
    // The six are the opening phrase, the two sender words, the comma, "size " and the size, so
    // indexes 1 and 2 are the link.
    ASSERT_EQ(Words.size(), 6u);
    auto Hot = [&](size_t I) {
      const TFont& F = LabelOf(Words[I].Wnd)->Font();
      return F.Color == clHotLight && !(F.Style & fsUnderline);
    };
    auto Normal = [&](size_t I) {
      const TFont& F = LabelOf(Words[I].Wnd)->Font();
      return F.Color == clInfoText && (F.Style & fsUnderline);
    };
    EXPECT_TRUE(Normal(1) && Normal(2));
    Hover(Words[2].Wnd);
    // The colour changes when the mouse messages are handled, so the messages are pumped until it
    // does or two seconds pass.
    EXPECT_TRUE(PumpUntil([&] { return Hot(1) && Hot(2); }, 2000));
    for (size_t I : {0u, 3u, 4u, 5u}) EXPECT_FALSE(LabelOf(Words[I].Wnd)->Font().Style & fsUnderline) << I;
    // Straight onto the neighbouring word, whichever of its entry and the
    // other word's leave comes first: the sender stays lit.
    for (size_t I : {1u, 2u}) {
      Hover(Words[I].Wnd);
      // A fixed wait, because the words are lit already and PumpUntil would return at once. A
      // leave message that comes late has time to show its effect.
      Pump(400);
      EXPECT_TRUE(Hot(1) && Hot(2)) << "on " << Words[I].Text;
    }
    // Leaving the sender's words puts both back.
    Hover(Form->laTitle->Handle());
    EXPECT_TRUE(PumpUntil([&] { return Normal(1) && Normal(2); }, 2000));

    // The Open link lights up alone: Cancel next to it keeps its normal colour.
    Hover(Form->laOpen->Handle());
    EXPECT_TRUE(PumpUntil([&] { return Form->laOpen->Font().Color == clHotLight; }, 2000));
    EXPECT_FALSE(Form->laOpen->Font().Style & fsUnderline);
    EXPECT_EQ(Form->laCancel->Font().Color, clInfoText);
    Hover(Form->laTitle->Handle());
    EXPECT_TRUE(PumpUntil([&] { return Form->laOpen->Font().Color == clInfoText; }, 2000));
    EXPECT_TRUE(Form->laOpen->Font().Style & fsUnderline);
    Click(Form->laCancel->Handle());
  });
  Form->Free();
}

TEST_F(MessageTest, AddressOnlySenderIsShownAsTheLink) {
  TfmMessage* Form = NewWindow();
  ExecuteWith(Form, 1, " <only@example.com>", 10, [&] {
    // The size check guards Words[1], the first label after the opening phrase.
    auto Words = ChildrenOf(Form->paText->Handle());
    ASSERT_GE(Words.size(), 2u);
    EXPECT_EQ(Words[1].Text, "only@example.com");
    EXPECT_EQ(LabelOf(Words[1].Wnd)->Tag(), 1);
    Click(Form->laCancel->Handle());
  });
  Form->Free();
}

TEST_F(MessageTest, UnreadableNameFallsBackToTheAddressAndIsLogged) {
  TfmMessage* Form = NewWindow();
  // ZZ is not a hexadecimal number, so the name cannot be decoded. The conversion error ends up in
  // the log, and the address takes the name's place in the window.
  ExecuteWith(Form, 1, " =?windows-1251?Q?=ZZ?= <bad@example.com>", 10, [&] {
    auto Words = ChildrenOf(Form->paText->Handle());
    ASSERT_GE(Words.size(), 2u);
    EXPECT_EQ(Words[1].Text, "bad@example.com");
    Click(Form->laCancel->Handle());
  });
  EXPECT_NE(LogText().find("'$0ZZ' is not a valid integer value"), std::string::npos) << LogText();
  Form->Free();
}

TEST_F(MessageTest, SenderWordsShowAnAmpersandAsWritten) {
  TfmMessage* Form = NewWindow();
  ExecuteWith(Form, 1, " AT&T Mail <att@example.com>", 10, [&] {
    auto Words = ChildrenOf(Form->paText->Handle());
    ASSERT_GE(Words.size(), 3u);
    // The caption holds the "&" once, as it stands in the header.
    EXPECT_EQ(Words[1].Text, "AT&T ");
    // Drawn with the "&": wider than the same word without it.
    int X = 0, Y = 0;
    Form->AddPlainWords("ATT", X, Y);
    EXPECT_GT(Words[1].Rect.right - Words[1].Rect.left, X);
    Click(Form->laCancel->Handle());
  });
  Form->Free();
}

TEST_F(MessageTest, SenderClickWritesToTheSenderAndKeepsTheWindow) {
  std::string Record = RecordFile();
  // Makes the recording program the handler of mailto: links. Windows puts the link in place of
  // %1, so the record shows the address that was passed on.
  testsupport::SetStringValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", "", "\"" + Recorder() + "\" \"%1\"");
  TfmMessage* Form = NewWindow();
  ExecuteWith(Form, 1, " Support Desk <support@example.com>", 10, [&] {
    auto Words = ChildrenOf(Form->paText->Handle());
    Click(Words[2].Wnd);
    // The recorder is a process of its own and writes its file some time after the click, hence
    // the wait of up to ten seconds.
    EXPECT_TRUE(PumpUntil([&] { return !testsupport::ReadFileBytes(Record).empty(); }, 10000));
    EXPECT_TRUE(Form->Visible());
    Click(Form->laCancel->Handle());
  });
  std::string Line = testsupport::ReadFileBytes(Record);
  // The 1 is the value of SW_SHOWNORMAL; the mail program started by the Open link is recorded
  // with 3.
  EXPECT_EQ(Line.substr(0, 2), "1 ") << Line;
  EXPECT_NE(Line.find("mailto:support@example.com"), std::string::npos) << Line;
  Form->Free();
}

TEST_F(MessageTest, SenderClickOnAnAddressWithParametersDoesNothing) {
  std::string Record = RecordFile();
  // A working handler is registered here too, so the empty record at the end means that nothing
  // was started and not that nothing could be.
  testsupport::SetStringValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", "", "\"" + Recorder() + "\" \"%1\"");
  TfmMessage* Form = NewWindow();
  ExecuteWith(Form, 1, " Boss <boss@example.com?bcc=all@example.com>", 10, [&] {
    auto Words = ChildrenOf(Form->paText->Handle());
    Click(Words[1].Wnd);
    // That nothing happens cannot be waited for, so a late start gets a fixed time to show itself.
    Pump(1500);
    EXPECT_TRUE(Form->Visible());
    Click(Form->laCancel->Handle());
  });
  EXPECT_EQ(testsupport::ReadFileBytes(Record), "");
  Form->Free();
}

TEST_F(MessageTest, SenderClickFailingIsLoggedAndTheWindowStays) {
  testsupport::SetStringValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", "",
                              "\"Z:\\nonexistent\\mailer.exe\" \"%1\"");
  TfmMessage* Form = NewWindow();
  ExecuteWith(Form, 1, " Support Desk <support@example.com>", 10, [&] {
    Click(ChildrenOf(Form->paText->Handle()).at(1).Wnd);
    Pump(300);
    EXPECT_TRUE(Form->Visible());
    Click(Form->laCancel->Handle());
  });
  EXPECT_NE(LogText().find("on starting \"mailto:support@example.com\""), std::string::npos) << LogText();
  Form->Free();
}

TEST_F(MessageTest, OpenStartsTheMailProgramMaximisedAndCloses) {
  std::string Record = RecordFile();
  SetSetting("FileName", Recorder());
  TfmMessage* Form = NewWindow();
  // Opening the mail program ends the window with the same result as Cancel, so the result does
  // not tell the two apart.
  int Result = ExecuteWith(Form, 2, "", 10, [&] { Click(Form->laOpen->Handle()); });
  EXPECT_EQ(Result, mrCancel);
  EXPECT_TRUE(PumpUntil([&] { return !testsupport::ReadFileBytes(Record).empty(); }, 10000));
  std::string Line = testsupport::ReadFileBytes(Record);
  // The 3 is the value of SW_SHOWMAXIMIZED.
  EXPECT_EQ(Line.substr(0, 2), "3 ") << Line;
  EXPECT_NE(Line.find("record_command"), std::string::npos) << Line;
  Form->Free();
}

// Where the mail program of the settings cannot be started (msimn.exe is gone
// from current systems), the system's default mail client is: the one named
// in Software\\Clients\\Mail, else the handler of mailto:. Without either the
// user is told so once; the window stays, and every failure is logged.
TEST_F(MessageTest, OpenFallsBackToTheSystemsMailClient) {
  const std::string Clients = "Software\\Clients\\Mail";
  const std::string MailtoCommand = "mailto\\shell\\open\\command";
  enum TClient { None, Named, Handler };
  struct TCase {
    const char* Name;
    TClient Client;
    const char* Started;  // in the command line recorded; nullptr: nothing
    bool Box;
  };
  // The order matters: the warning box comes up once for the process, so "none again" expects no
  // box because "none" has already had it.
  const TCase Cases[] = {
      {"named client", Named, "\" -mail", false},
      {"mailto handler", Handler, "\"mailto:\"", false},
      {"none", None, nullptr, true},
      {"none again", None, nullptr, false},
  };
  SetSetting("FileName", "Z:\\nonexistent\\mail.exe");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Record = RecordFile();
    // Each round starts without a client, a handler or a log. A client left over would be started
    // in a "none" case, and an old log entry would satisfy the checks below.
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, Clients);
    testsupport::DeleteKeyTree(HKEY_CLASSES_ROOT, "mailto");
    testsupport::DeleteFileIfExists(LogName);
    if (C.Client == Named) {
      // The default value of the key names the client, and the command is then read from the
      // subkey of that name.
      testsupport::SetStringValue(HKEY_CURRENT_USER, Clients, "", "Recorder");
      testsupport::SetStringValue(HKEY_CURRENT_USER, Clients + "\\Recorder\\shell\\open\\command", "",
                                  "\"" + Recorder() + "\" -mail");
    }
    if (C.Client == Handler)
      testsupport::SetStringValue(HKEY_CLASSES_ROOT, MailtoCommand, "", "\"" + Recorder() + "\" \"%1\"");
    TfmMessage* Form = NewWindow();
    // Set up before the click, because a message box holds up the thread that opens it until
    // someone closes it.
    TBoxWatcher Watcher;
    bool StayedOpen = false;
    ExecuteWith(Form, 2, "", 10, [&] {
      Click(Form->laOpen->Handle());
      Pump(300);
      // A modal window that is closed ends its loop once this call returns.
      StayedOpen = Form->ModalResult() == mrNone;
      if (StayedOpen) Click(Form->laCancel->Handle());
    });
    TBox Box = Watcher.Wait();
    EXPECT_EQ(Watcher.Seen(), C.Box);
    if (C.Box) {
      EXPECT_EQ(Box.Caption, "Warning");
      EXPECT_EQ(Box.Text, "Error 2 on starting \"Z:\\nonexistent\\mail.exe\".");
    }
    // The first failure is logged even when another mail client is started in its place.
    EXPECT_NE(LogText().find("on starting \"Z:\\nonexistent\\mail.exe\""), std::string::npos) << LogText();
    if (C.Started) {
      EXPECT_FALSE(StayedOpen);
      EXPECT_TRUE(PumpUntil([&] { return !testsupport::ReadFileBytes(Record).empty(); }, 10000));
      EXPECT_NE(testsupport::ReadFileBytes(Record).find(C.Started), std::string::npos)
          << testsupport::ReadFileBytes(Record);
    } else {
      EXPECT_TRUE(StayedOpen);
      // The bare mailto: link was tried as well and failed, which leaves a second entry in the
      // log.
      EXPECT_NE(LogText().find("on starting \"mailto:\""), std::string::npos) << LogText();
      Pump(300);
      EXPECT_EQ(testsupport::ReadFileBytes(Record), "");
    }
    Form->Free();
  }
}

TEST_F(MessageTest, ClosingIntervalComesFromTheSettings) {
  // Without a setting the interval is 30 seconds; a setting is held between 20 and 60 seconds, so
  // 5000 becomes 20000 and 99000 becomes 60000.
  const std::pair<std::string, uint32_t> Cases[] = {{"", 30000}, {"45000", 45000}, {"5000", 20000}, {"99000", 60000}};
  for (const auto& [Setting, Interval] : Cases) {
    if (Setting.empty())
      DeleteSetting("ClosingInterval");
    else
      SetSetting("ClosingInterval", Setting);
    // Created after the setting is written, as the interval is already checked before the window
    // is shown. The timer itself does not run until then.
    TfmMessage* Form = NewWindow();
    EXPECT_EQ(Form->tiClosing->Interval(), Interval) << Setting;
    EXPECT_FALSE(Form->tiClosing->Enabled());
    Form->Free();
  }
}

TEST_F(MessageTest, TheWindowClosesItselfWhenTheTimerRunsOut) {
  TfmMessage* Form = NewWindow();
  DWORD Shown = 0;
  int Result = ExecuteWith(Form, 1, " a@example.com", 10, [&] {
    EXPECT_TRUE(Form->tiClosing->Enabled());
    // The shortest setting is 20 s; the handler is what is tested here.
    Form->tiClosing->SetInterval(300);
    // The callback clicks nothing, so the timer is what ends Execute.
    Shown = GetTickCount();
  });
  EXPECT_EQ(Result, mrCancel);
  // 50 milliseconds less than the interval, because GetTickCount moves in steps of some 10 to 16
  // milliseconds.
  EXPECT_GE(GetTickCount() - Shown, 250u);
  EXPECT_FALSE(Form->tiClosing->Enabled());
  Form->Free();
}

TEST_F(MessageTest, ShowMailNotificationShowsTheTallyAndFreesTheWindow) {
  dmResource->FNewCount = 1;
  dmResource->FNewSize = 1536;
  dmResource->FFirstSender = " =?koi8-r?B?8NLJ18XU?= <privet@example.com>";
  // ShowMailNotification does not return while its window is open. A timer still fires within the
  // modal loop, so it can look at the window and close it.
  auto* Probe = new TTimer(Application);
  Probe->SetInterval(100);
  std::string Shown;
  Probe->SetOnTimer([&](TComponent* Sender) {
    HWND Wnd = FindWindowA("TfmMessage", nullptr);
    // Until the window is up the timer keeps running and tries again 100 milliseconds later.
    if (!Wnd || !IsWindowVisible(Wnd)) return;
    // Stopped before the click, so the texts are collected a single time.
    static_cast<TTimer*>(Sender)->SetEnabled(false);
    HWND Panel = nullptr;
    // The panel is found as the child that has children of its own, since the form object is not
    // within reach here.
    for (const auto& C : ChildrenOf(Wnd))
      if (!ChildrenOf(C.Wnd).empty()) Panel = C.Wnd;
    ASSERT_NE(Panel, nullptr);
    for (const auto& C : ChildrenOf(Panel)) Shown += WindowTextUtf8(C.Wnd);
    for (const auto& C : ChildrenOf(Wnd))
      if (C.Text == "Cancel") Click(C.Wnd);
  });
  dmResource->ShowMailNotification();
  Probe->Free();
  // The size of 1536 bytes is one and a half KB and is shown as 1 KB.
  EXPECT_EQ(Shown, "New mail has arrived from \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, size 1 KB.")
      << "Privet in UTF-8";
  EXPECT_EQ(FindWindowA("TfmMessage", nullptr), nullptr);
}

TEST_F(MessageTest, PendingAnnouncementGoesOnceTheWindowHasShownAndNotBefore) {
  const std::string Pending = dmResource->GetPendingAnnouncementFileName();
  dmResource->FNewCount = 1;
  dmResource->FNewSize = 100;
  dmResource->FFirstSender = " a@example.com";
  SetSetting("LanguageID", "1049");
  // A translation that does not fit its values keeps the window from showing no more.
  for (const char* Language : {"", "[0419]\r\n212=, size %d bytes %s%s%n.\r\n"}) {
    testsupport::WriteFileBytes(LanguageFile, Language);
    // Written anew for each language, as showing the window in the round before has removed it.
    testsupport::WriteFileBytes(Pending, "a record");
    auto* Probe = new TTimer(Application);
    Probe->SetInterval(100);
    // Both start at the failing value, so a probe that finds no window cannot let the test pass.
    bool Seen = false, PendingWhileShown = true;
    std::vector<std::string> Texts;
    Probe->SetOnTimer([&](TComponent* Sender) {
      HWND Wnd = FindWindowA("TfmMessage", nullptr);
      if (!Wnd || !IsWindowVisible(Wnd)) return;
      static_cast<TTimer*>(Sender)->SetEnabled(false);
      Seen = true;
      // Looked up while the window is still open, which shows that the record goes on showing and
      // not on closing.
      PendingWhileShown = FileExists(Pending);
      for (const auto& C : ChildrenOf(Wnd)) {
        if (GetWindow(C.Wnd, GW_CHILD)) Texts = TextsOf(ChildrenOf(C.Wnd));
        if (C.Text == "Cancel") Click(C.Wnd);
      }
    });
    dmResource->ShowMailNotification();
    Probe->Free();
    EXPECT_TRUE(Seen) << Language;
    EXPECT_FALSE(PendingWhileShown) << "shown is announced";
    // The built-in text in its place.
    EXPECT_EQ(Texts, (std::vector<std::string>{"New mail has arrived from ", " ", "a@example.com", ", ", "size ",
                                               "100 bytes."}))
        << Language;
    EXPECT_EQ(FindWindowA("TfmMessage", nullptr), nullptr);
  }
  // The entry comes from the second round, whose text 212 asks for more values than the size it is
  // given.
  EXPECT_NE(LogText().find("Text 212 of the language file does not fit its values"), std::string::npos) << LogText();
}

}  // namespace
