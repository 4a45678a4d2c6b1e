// Starts the program's application object and data module the way the
// program entry does, on a settings key that each test begins without, and
// with no error log or language file beside the test program.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"
#include "core/uData.h"
#include "ui/Forms.h"

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, SettingsKey);
    testsupport::DeleteFileIfExists(LogName);
    testsupport::DeleteFileIfExists(LanguageFile);
    StartDataModule();
  }
  void TearDown() override {
    StopDataModule();
    testsupport::DeleteFileIfExists(LogName);
    testsupport::DeleteFileIfExists(LanguageFile);
  }

  void StartDataModule() {
    App = std::make_unique<TApplication>();
    App->SetTitle("Mailvane");
    App->CreateForm(dmResource);
  }
  void StopDataModule() {
    App.reset();
    dmResource = nullptr;
  }

  void SetSetting(const std::string& Name, const std::string& Value) {
    testsupport::SetStringValue(HKEY_CURRENT_USER, SettingsKey, Name, Value);
  }
  // The settings object keeps the key open, so tests clear values, not the key.
  void DeleteSetting(const std::string& Name) { testsupport::DeleteValue(HKEY_CURRENT_USER, SettingsKey, Name); }
  void SetDwordSetting(const std::string& Name, DWORD Value) {
    testsupport::SetDwordValue(HKEY_CURRENT_USER, SettingsKey, Name, Value);
  }

  std::unique_ptr<TApplication> App;
  const std::string LogName = ChangeFileExt(ParamStr(0), ".err");
  const std::string LanguageFile = ChangeFileExt(ParamStr(0), ".lng");
};
