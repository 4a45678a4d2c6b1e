// Mailboxes and cache texts that the IMAP check and push tests both build.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "FakeImapServer.h"
#include "mail/uMessageCache.h"

namespace imaptest {

using testsupport::FakeImapBox;
using testsupport::FakeImapMessage;

inline FakeImapBox Box(std::vector<FakeImapMessage> Messages, uint32_t Validity = 7) {
  FakeImapBox Result;
  Result.Messages = std::move(Messages);
  Result.UidValidity = Validity;
  return Result;
}

inline std::string Ids(const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += Line + "\r\n";
  return Text;
}

// The cache's message ids, without the lines that keep their fingerprints.
inline std::string IdLines(const std::string& CacheText) {
  std::vector<std::string> Result;
  for (const std::string& Line : ParseCacheText(CacheText))
    if (Line.find(' ') == std::string::npos) Result.push_back(Line);
  return Ids(Result);
}

}  // namespace imaptest
