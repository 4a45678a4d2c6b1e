// The chain of a server's certificate up to a root the user trusts, with
// the revocation of its certificates asked where the certificates say.
#pragma once

#include <memory>
#include <vector>

#include "sys/Win32.h"

#include <wincrypt.h>

struct TChainRelease {
  void operator()(PCCERT_CHAIN_CONTEXT Chain) const { CertFreeCertificateChain(Chain); }
};
using TChainHolder = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainRelease>;

// What the CRLs of one certificate say, read here as well: the system's
// engine under Wine remembers a revoked certificate as a good one.
enum class TCrlStatus {
  None,         // it names no CRL, or it is the root
  Good,         // listed in none
  Revoked,      // listed in a CRL its issuer signed, valid today
  Unavailable,  // none could be had, or none that holds
};

struct TServerChain {
  TChainHolder Chain;
  // By the elements of the chain's first simple chain, when RevocationAsked.
  std::vector<TCrlStatus> Crls;
  // False when the revocation lists and responders were not asked, or did
  // not answer within the wait: the chain then says nothing of revocation.
  bool RevocationAsked = false;
};

// Builds the chain of Certificate with the intermediates its own store holds.
// Fetching revocation lists can take as long as a server lets it (the
// system's own time-out is not kept everywhere), so it runs beside the
// program's thread, which handles window messages meanwhile and waits at
// most Wait milliseconds; one fetch that has not come back keeps later
// checks from starting another until it has. Empty Chain with Error set
// when no chain could be built; a close request ends the wait with EAbort.
TServerChain BuildServerChain(PCCERT_CONTEXT Certificate, DWORD Wait, DWORD& Error);
