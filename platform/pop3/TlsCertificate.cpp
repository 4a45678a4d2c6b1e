// The server's certificate is checked here rather than by SChannel: under
// Wine the automatic check accepts anything, and the system policy check
// alone lets a chain pass that stops before any root.
#include <memory>

#include "pop3/Tls.h"
#include "sys/ServerText.h"

#include <wincrypt.h>

namespace {

struct TChainRelease {
  void operator()(PCCERT_CHAIN_CONTEXT Chain) const { CertFreeCertificateChain(Chain); }
};
using TChainHolder = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainRelease>;

// The chain's status and the policy check often name the same fault; with
// one text for both it is given once.
const char* const UntrustedRoot = "its root certificate is not trusted";
const char* const UnknownIssuer = "its issuer is unknown, so it does not lead to a trusted root";
const char* const Revoked = "it has been revoked";
const char* const BadSignature = "its signature is not valid";
const char* const WrongUsage = "it is not meant for a server";

std::string DisplayName(PCCERT_CONTEXT Certificate) {
  char Name[256] = "";
  CertGetNameStringA(Certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, Name, sizeof Name);
  // Names in a certificate are the server's to choose, like its replies.
  return Name[0] ? ServerTextForMessage(Name) : "an unnamed certificate";
}

void AddReason(std::vector<std::string>& Reasons, const std::string& Reason) {
  for (const std::string& R : Reasons)
    if (R == Reason) return;
  Reasons.push_back(Reason);
}

// The leaf tells apart "expired" and "not valid yet"; otherwise it is a
// certificate higher up the chain.
std::string TimeReason(PCCERT_CONTEXT Certificate) {
  LONG Validity = CertVerifyTimeValidity(nullptr, Certificate->pCertInfo);
  if (Validity > 0) return "it has expired";
  if (Validity < 0) return "it is not valid yet";
  return "a certificate of its chain has expired or is not valid yet";
}

// A certificate above the server's own that may not issue certificates:
// the chain does not hold, whatever the root. Without this the chain's
// overall status would blame the server's certificate for its issuer's
// key usage. Returns the status bits these reasons explain.
DWORD AddIssuerReasons(std::vector<std::string>& Reasons, PCCERT_CHAIN_CONTEXT Chain) {
  if (Chain->cChain == 0 || Chain->rgpChain[0]->cElement == 0) return 0;
  const CERT_SIMPLE_CHAIN& Simple = *Chain->rgpChain[0];
  DWORD Explained = 0;
  for (DWORD I = 1; I < Simple.cElement; ++I) {
    const CERT_CHAIN_ELEMENT& Element = *Simple.rgpElement[I];
    const DWORD Status = Element.TrustStatus.dwErrorStatus;
    const std::string Signer = I == 1 ? "it was signed by " + DisplayName(Element.pCertContext)
                                      : "its chain runs through " + DisplayName(Element.pCertContext);
    if (Status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) {
      AddReason(Reasons, "its chain is not trusted: " + Signer + ", which is no certificate authority");
      Explained |= CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    } else if (Status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) {
      AddReason(Reasons, "its chain is not trusted: " + Signer + ", whose key may not sign certificates");
      Explained |= CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    }
  }
  // The server's own certificate may still be of the wrong kind.
  Explained &= ~Simple.rgpElement[0]->TrustStatus.dwErrorStatus;
  return Explained;
}

void AddChainReasons(std::vector<std::string>& Reasons, DWORD Status, PCCERT_CONTEXT Certificate) {
  if (Status & CERT_TRUST_IS_UNTRUSTED_ROOT) AddReason(Reasons, UntrustedRoot);
  if (Status & CERT_TRUST_IS_PARTIAL_CHAIN) AddReason(Reasons, UnknownIssuer);
  if (Status & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_CTL_IS_NOT_TIME_VALID))
    AddReason(Reasons, TimeReason(Certificate));
  if (Status & CERT_TRUST_IS_REVOKED) AddReason(Reasons, Revoked);
  if (Status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) AddReason(Reasons, BadSignature);
  if (Status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) AddReason(Reasons, WrongUsage);
  const DWORD Named = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_TIME_VALID |
                      CERT_TRUST_CTL_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
                      CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
  if (Status & ~Named) AddReason(Reasons, Format("its chain has errors (status $%.8x)", {Status & ~Named}));
}

void AddPolicyReason(std::vector<std::string>& Reasons, DWORD Error, PCCERT_CONTEXT Certificate,
                     const std::string& ServerName) {
  switch (Error) {
    case 0:
      return;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): {
      char Issued[256] = "";
      CertGetNameStringA(Certificate, CERT_NAME_DNS_TYPE, 0, nullptr, Issued, sizeof Issued);
      AddReason(Reasons, Issued[0]
                             ? Format("it is issued for %s, not for %s", {ServerTextForMessage(Issued), ServerName})
                             : "it is not issued for " + ServerName);
      return;
    }
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
      AddReason(Reasons, UntrustedRoot);
      return;
    case static_cast<DWORD>(CERT_E_CHAINING):
      AddReason(Reasons, UnknownIssuer);
      return;
    case static_cast<DWORD>(CERT_E_EXPIRED):
      AddReason(Reasons, TimeReason(Certificate));
      return;
    case static_cast<DWORD>(CRYPT_E_REVOKED):
      AddReason(Reasons, Revoked);
      return;
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
      AddReason(Reasons, BadSignature);
      return;
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
      AddReason(Reasons, WrongUsage);
      return;
    case static_cast<DWORD>(TRUST_E_BASIC_CONSTRAINTS):
      AddReason(Reasons, "its chain is not trusted: a certificate of it is no certificate authority");
      return;
    default:
      AddReason(Reasons, Format("the system's check refused it (error $%.8x)", {Error}));
  }
}

}  // namespace

std::string CheckServerCertificate(PCCERT_CONTEXT Certificate, const std::string& ServerName) {
  if (!Certificate) return "the server sent no certificate";
  // Without a name the policy check would skip the name, and any trusted
  // certificate would do.
  if (ServerName.empty()) return "there is no server name to check it against";

  LPSTR Usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA ChainPara{};
  ChainPara.cbSize = sizeof ChainPara;
  ChainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  ChainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  ChainPara.RequestedUsage.Usage.rgpszUsageIdentifier = Usages;
  // The server's own store holds the intermediates it sent with its certificate.
  PCCERT_CHAIN_CONTEXT RawChain = nullptr;
  if (!CertGetCertificateChain(nullptr, Certificate, nullptr, Certificate->hCertStore, &ChainPara, 0, nullptr,
                               &RawChain))
    return Format("its chain could not be built (error %d)", {static_cast<int>(GetLastError())});
  TChainHolder Chain(RawChain);

  std::wstring WideName = WideFromCodePage(ServerName, CP_ACP);
  HTTPSPolicyCallbackData Https{};
  Https.cbStruct = sizeof Https;
  Https.dwAuthType = AUTHTYPE_SERVER;
  Https.pwszServerName = WideName.data();
  CERT_CHAIN_POLICY_PARA PolicyPara{};
  PolicyPara.cbSize = sizeof PolicyPara;
  PolicyPara.pvExtraPolicyPara = &Https;
  CERT_CHAIN_POLICY_STATUS PolicyStatus{};
  PolicyStatus.cbSize = sizeof PolicyStatus;

  std::vector<std::string> Reasons;
  const DWORD Explained = AddIssuerReasons(Reasons, Chain.get());
  AddChainReasons(Reasons, Chain->TrustStatus.dwErrorStatus & ~Explained, Certificate);
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, Chain.get(), &PolicyPara, &PolicyStatus)) {
    AddReason(Reasons, Format("the system's check failed (error %d)", {static_cast<int>(GetLastError())}));
  } else {
    // The policy check names the same fault of an issuer once more.
    DWORD Error = PolicyStatus.dwError;
    if ((Error == static_cast<DWORD>(CERT_E_WRONG_USAGE) && (Explained & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)) ||
        (Error == static_cast<DWORD>(TRUST_E_BASIC_CONSTRAINTS) && (Explained & CERT_TRUST_INVALID_BASIC_CONSTRAINTS)))
      Error = 0;
    AddPolicyReason(Reasons, Error, Certificate, ServerName);
  }

  std::string Result;
  for (const std::string& R : Reasons) Result += (Result.empty() ? "" : "; ") + R;
  return Result;
}
