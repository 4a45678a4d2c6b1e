// Server text cut and cleaned before it enters a message.
#include "sys/ServerText.h"

std::string ServerTextForMessage(const std::string& Text) {
  const bool Cut = Text.size() > MaxServerTextInMessage;
  std::string Result = Text.substr(0, MaxServerTextInMessage);
  for (char& C : Result) {
    const auto Code = static_cast<unsigned char>(C);
    if ((Code < 32 && C != '\t') || Code == 127) C = '?';
  }
  if (Cut) Result += "... [cut, " + std::to_string(Text.size()) + " bytes in all]";
  return Result;
}
