#include "core/uData.h"

// Temporary: until the logon dialog is built, a logon request is refused, so
// the POP3 client ends the logon with "Authentication failed".
bool TdmResource::RequestLogon() { return false; }

void TdmResource::Pop3Authenticate(bool& Handled) { Handled = RequestLogon(); }
