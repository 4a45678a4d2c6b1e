// The system's file-open dialog.
//
//   auto* od = new TOpenDialog(this);
//   od->Filter = "Executable files (*.exe)|*.exe";   // pairs of "description|patterns"
//   od->DefaultExt = ".exe";
//   od->Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
//   od->InitialDir = "C:\\Program Files";
//   od->FileName = "msimn.exe";
//   if (od->Execute()) Use(od->FileName);
#pragma once

#include <string>

#include "ui/Application.h"

enum TOpenOption : unsigned {
  ofHideReadOnly = 1,
  ofPathMustExist = 2,
  ofFileMustExist = 4,
  ofEnableSizing = 8,
  ofDontAddToRecent = 16,
};

// Made with new and an owner (which frees it), or as a plain object without one.
class TOpenDialog : public TComponent {
 public:
  using TComponent::TComponent;

  // Title and Filter in UTF-8; the names in the ANSI code page.
  std::string Title;
  std::string Filter;
  // With or without its full stop.
  std::string DefaultExt;
  std::string InitialDir;
  std::string FileName;
  unsigned Options = ofHideReadOnly | ofEnableSizing;

  // Shows the dialog over the active window; true when the user chose a
  // file, which is then in FileName (in its short form where its name has no
  // ANSI form). The process's current directory stays.
  bool Execute();
};
