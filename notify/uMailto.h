// The "mailto:" target of a sender link.
#pragma once

#include <string>

// "mailto:" and Address, where Address comes from a mail header and so from
// anyone: a plain address (local part of letters, digits and the usual
// signs, "@", a domain of letters, digits, "-" and ".") is percent-encoded
// so it can carry no header fields, fragment or further parts; anything else
// gives an empty text, and the link does nothing. An empty address gives
// "mailto:" alone, which opens an empty message.
std::string MailtoTarget(const std::string& Address);
