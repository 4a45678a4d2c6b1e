// Texts by number from the language file, with the built-in ones as fallback.
#include "core/uData.h"
#include "core/uTextTable.h"
#include "sys/IniFiles.h"

namespace {

// The profile services return at most this many characters less one.
const std::size_t kTextBufferSize = 2048;
const std::size_t kSectionNamesBufferSize = 16384;

}  // namespace

std::string TdmResource::GetLanguageFileName() { return ChangeFileExt(ParamStr(0), ".lng"); }

std::string TdmResource::GetText(int Number, const std::string& Default, int32_t LanguageId) {
  if (LanguageId == 0) LanguageId = GetLanguageId();
  std::string Section = IntToHex(static_cast<uint32_t>(LanguageId), 4);
  // The default is applied here rather than by the profile services, which
  // would strip its trailing blanks and cut it like a text from the file.
  std::string Text = ReadProfileString(GetLanguageFileName(), Section, IntToStr(Number), "", kTextBufferSize);
  return Text.empty() ? Default : Text;
}

std::string TdmResource::GetText(int Number) {
  // A text added after a translation was made: until the translation has
  // it, the translation's own text for the older number reads better than
  // English in the middle of it.
  if (int Older = OlderTextOf(Number)) {
    std::string Text = GetText(Number, "");
    if (Text.empty()) Text = GetText(Older, "");
    if (!Text.empty()) return Text;
  }
  return GetText(Number, BuiltInText(Number));
}

std::string TdmResource::GetDisplayText(int Number, const std::string& Default, int32_t LanguageId) {
  if (LanguageId == 0) LanguageId = GetLanguageId();
  std::string Text = GetText(Number, "", LanguageId);
  if (Text.empty()) return Default;
  return Utf8FromCodePage(Text, AnsiCodePageOfLocale(static_cast<unsigned long>(LanguageId)));
}

std::string TdmResource::GetDisplayText(int Number) {
  if (int Older = OlderTextOf(Number)) {
    std::string Text = GetDisplayText(Number, "");
    if (Text.empty()) Text = GetDisplayText(Older, "");
    if (!Text.empty()) return Text;
  }
  return GetDisplayText(Number, BuiltInText(Number));
}

std::string TdmResource::FormatTranslated(int Number, const std::string& Text, std::initializer_list<TVarRec> Args) {
  const std::string BuiltIn = BuiltInText(Number);
  if (Text == BuiltIn) return Format(Text, Args);
  try {
    return Format(Text, Args);
  } catch (const EConvertError&) {
    if (FUnfitTexts.insert(Number).second)
      LogException(EConvertError(Format(
          "Text %d of the language file does not fit its values; the built-in text is shown in its place", {Number})));
    return Format(BuiltIn, Args);
  }
}

std::string TdmResource::FormatText(int Number, std::initializer_list<TVarRec> Args) {
  return FormatTranslated(Number, GetText(Number), Args);
}

std::string TdmResource::FormatDisplayText(int Number, std::initializer_list<TVarRec> Args) {
  return FormatTranslated(Number, GetDisplayText(Number), Args);
}

void TdmResource::GetLanguages(TStringList& Items) {
  Items.BeginUpdate();
  try {
    Items.Clear();
    for (const std::string& Name : ReadProfileSectionNames(GetLanguageFileName(), kSectionNamesBufferSize)) {
      int32_t LocaleId = StrToIntDef("$" + Name, 0);
      // Each language in its own letters, so that its readers find it
      // whatever language the list is shown in.
      if (LocaleId > 0) Items.AddObject(NativeLanguageName(static_cast<unsigned long>(LocaleId)), LocaleId);
    }
  } catch (...) {
    Items.EndUpdate();
    throw;
  }
  Items.EndUpdate();
}
