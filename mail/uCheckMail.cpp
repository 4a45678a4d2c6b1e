#include "core/uData.h"

// Temporary: until the POP3 account check is built, a cycle finds no mail.
bool TdmResource::CheckMail() {
  FNewCount = 0;
  FNewSize = 0;
  FFirstSender.clear();
  return false;
}
