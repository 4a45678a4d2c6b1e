// The system's file-open dialog.
#include "ui/Dialogs.h"

#include <vector>

#include <commdlg.h>

bool TOpenDialog::Execute() {
  // "a|b|c|d" becomes "a\0b\0c\0d\0\0".
  std::string Filters = Filter;
  for (char& C : Filters)
    if (C == '|') C = '\0';
  Filters.append(2, '\0');
  std::string Extension = !DefaultExt.empty() && DefaultExt[0] == '.' ? DefaultExt.substr(1) : DefaultExt;
  std::vector<char> Buffer(32768, '\0');
  FileName.copy(Buffer.data(), Buffer.size() - 1);

  OPENFILENAMEA Open{};
  Open.lStructSize = sizeof(Open);
  Open.hwndOwner = GetActiveWindow();
  Open.lpstrFilter = Filter.empty() ? nullptr : Filters.c_str();
  Open.nFilterIndex = 1;
  Open.lpstrFile = Buffer.data();
  Open.nMaxFile = static_cast<DWORD>(Buffer.size());
  Open.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
  Open.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  Open.lpstrDefExt = Extension.empty() ? nullptr : Extension.c_str();
  Open.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (Options & ofHideReadOnly) Open.Flags |= OFN_HIDEREADONLY;
  if (Options & ofPathMustExist) Open.Flags |= OFN_PATHMUSTEXIST;
  if (Options & ofFileMustExist) Open.Flags |= OFN_FILEMUSTEXIST;
  if (Options & ofEnableSizing) Open.Flags |= OFN_ENABLESIZING;
  if (Options & ofDontAddToRecent) Open.Flags |= OFN_DONTADDTORECENT;
  if (!GetOpenFileNameA(&Open)) return false;
  FileName = Buffer.data();
  return true;
}
