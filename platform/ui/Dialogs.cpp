// The system's file-open dialog.
#include "ui/Dialogs.h"

#include <vector>

#include <commdlg.h>

bool TOpenDialog::Execute() {
  // "a|b|c|d" becomes "a\0b\0c\0d\0\0".
  std::wstring Filters = WideFromUtf8(Filter);
  for (wchar_t& C : Filters)
    if (C == L'|') C = L'\0';
  Filters.append(2, L'\0');
  std::wstring Extension =
      WideFromCodePage(!DefaultExt.empty() && DefaultExt[0] == '.' ? DefaultExt.substr(1) : DefaultExt, CP_ACP);
  std::wstring Start = WideFromCodePage(FileName, CP_ACP);
  std::wstring Folder = WideFromCodePage(InitialDir, CP_ACP);
  std::wstring Caption = WideFromUtf8(Title);
  std::vector<wchar_t> Buffer(32768, L'\0');
  Start.copy(Buffer.data(), Buffer.size() - 1);

  OPENFILENAMEW Open{};
  Open.lStructSize = sizeof(Open);
  Open.hwndOwner = GetActiveWindow();
  Open.lpstrFilter = Filter.empty() ? nullptr : Filters.c_str();
  Open.nFilterIndex = 1;
  Open.lpstrFile = Buffer.data();
  Open.nMaxFile = static_cast<DWORD>(Buffer.size());
  Open.lpstrInitialDir = Folder.empty() ? nullptr : Folder.c_str();
  Open.lpstrTitle = Caption.empty() ? nullptr : Caption.c_str();
  Open.lpstrDefExt = Extension.empty() ? nullptr : Extension.c_str();
  Open.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (Options & ofHideReadOnly) Open.Flags |= OFN_HIDEREADONLY;
  if (Options & ofPathMustExist) Open.Flags |= OFN_PATHMUSTEXIST;
  if (Options & ofFileMustExist) Open.Flags |= OFN_FILEMUSTEXIST;
  if (Options & ofEnableSizing) Open.Flags |= OFN_ENABLESIZING;
  if (Options & ofDontAddToRecent) Open.Flags |= OFN_DONTADDTORECENT;
  if (!GetOpenFileNameW(&Open)) return false;
  // A name outside the code page is taken in its short form; one that has
  // none cannot be used by the program at all, and is not taken.
  std::string Chosen = AnsiFileName(Buffer.data());
  if (Chosen.empty()) return false;
  FileName = Chosen;
  return true;
}
