// The server's certificate is checked here rather than by SChannel: under
// Wine the automatic check accepts anything, and the system policy check
// alone lets a chain pass that stops before any root. The names, the
// strength of signatures and keys, and the name constraints of the
// certificate authorities are judged here too, as the system's engine
// under Wine does not, or only in part.
#include <memory>

#include "pop3/Tls.h"
#include "pop3/TlsChain.h"
#include "pop3/TlsNames.h"
#include "sys/ServerText.h"

namespace {

// The chain's status and the policy check often name the same fault; with
// one text for both it is given once.
const char* const UntrustedRoot = "its root certificate is not trusted";
const char* const UnknownIssuer = "its issuer is unknown, so it does not lead to a trusted root";
const char* const Revoked = "it has been revoked";
const char* const BadSignature = "its signature is not valid";
const char* const WrongUsage = "it is not meant for a server";

// Whatever the system's engine and policy say of names is judged here.
constexpr DWORD NameConstraintFaults =
    CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT | CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT;
// The system's engine says so of a name of a kind no constraint speaks of:
// no fault.
constexpr DWORD HarmlessStatus = CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT;
constexpr DWORD RevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
// Keys shorter than this are within reach of those who would forge one.
constexpr DWORD MinRsaKeyBits = 2048;
// How many of a certificate's names a refusal lists.
constexpr size_t ListedNames = 4;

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

std::string Joined(const std::vector<std::string>& Parts, const char* Separator) {
  std::string Result;
  for (const std::string& Part : Parts) Result += (Result.empty() ? "" : Separator) + Part;
  return Result;
}

// The leaf tells apart "expired" and "not valid yet"; otherwise it is a
// certificate higher up the chain.
std::string TimeReason(PCCERT_CONTEXT Certificate) {
  LONG Validity = CertVerifyTimeValidity(nullptr, Certificate->pCertInfo);
  if (Validity > 0) return "it has expired";
  if (Validity < 0) return "it is not valid yet";
  return "a certificate of its chain has expired or is not valid yet";
}

const CERT_SIMPLE_CHAIN* FirstChain(PCCERT_CHAIN_CONTEXT Chain) {
  if (Chain->cChain == 0 || Chain->rgpChain[0]->cElement == 0) return nullptr;
  return Chain->rgpChain[0];
}

PCCERT_CONTEXT ElementCertificate(const CERT_SIMPLE_CHAIN& Simple, DWORD I) {
  return Simple.rgpElement[I]->pCertContext;
}

// A certificate above the server's own, as a reason names it.
std::string Signer(const CERT_SIMPLE_CHAIN& Simple, DWORD I) {
  return (I == 1 ? "it was signed by " : "its chain runs through ") + DisplayName(ElementCertificate(Simple, I));
}

// A fault of the server's own certificate (I 0) or of one that signs it.
std::string ElementFault(const CERT_SIMPLE_CHAIN& Simple, DWORD I, const std::string& OfItself,
                         const std::string& OfSigner) {
  return I == 0 ? OfItself : "its chain is not trusted: " + Signer(Simple, I) + ", " + OfSigner;
}

// Below the root: the user's trust in the root is not a signature of the
// root's own, so the root's algorithms and key are not the chain's to judge.
DWORD ElementsBelowRoot(const CERT_SIMPLE_CHAIN& Simple) {
  const DWORD Last = Simple.cElement - 1;
  return (Simple.rgpElement[Last]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) && Last > 0 ? Last
                                                                                                     : Simple.cElement;
}

// A certificate above the server's own that may not issue certificates:
// the chain does not hold, whatever the root. Without this the chain's
// overall status would blame the server's certificate for its issuer's
// key usage. Returns the status bits these reasons explain.
DWORD AddIssuerReasons(std::vector<std::string>& Reasons, const CERT_SIMPLE_CHAIN& Simple) {
  DWORD Explained = 0;
  for (DWORD I = 1; I < Simple.cElement; ++I) {
    const DWORD Status = Simple.rgpElement[I]->TrustStatus.dwErrorStatus;
    if (Status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) {
      AddReason(Reasons, "its chain is not trusted: " + Signer(Simple, I) + ", which is no certificate authority");
      Explained |= CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    } else if (Status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) {
      AddReason(Reasons, "its chain is not trusted: " + Signer(Simple, I) + ", whose key may not sign certificates");
      Explained |= CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    }
  }
  // The server's own certificate may still be of the wrong kind.
  Explained &= ~Simple.rgpElement[0]->TrustStatus.dwErrorStatus;
  return Explained;
}

// The hash of a signature algorithm that no longer protects a signature:
// collisions for it can be made.
const char* BrokenHash(const char* Oid) {
  struct TAlgorithm {
    const char* Oid;
    const char* Hash;
  };
  static const TAlgorithm Broken[] = {
      {szOID_RSA_MD2RSA, "MD2"},       {szOID_RSA_MD4RSA, "MD4"},           {szOID_RSA_MD5RSA, "MD5"},
      {szOID_OIWSEC_md4RSA, "MD4"},    {szOID_OIWSEC_md5RSA, "MD5"},        {szOID_OIWSEC_md4RSA2, "MD4"},
      {szOID_RSA_SHA1RSA, "SHA-1"},    {szOID_OIWSEC_sha1RSASign, "SHA-1"}, {szOID_OIWSEC_shaRSA, "SHA-0"},
      {szOID_OIWSEC_dsaSHA1, "SHA-1"}, {szOID_OIWSEC_shaDSA, "SHA-0"},      {szOID_X957_SHA1DSA, "SHA-1"},
      {szOID_ECDSA_SHA1, "SHA-1"},
  };
  if (!Oid) return nullptr;
  for (const TAlgorithm& A : Broken)
    if (std::string_view(Oid) == A.Oid) return A.Hash;
  return nullptr;
}

void AddStrengthReasons(std::vector<std::string>& Reasons, const CERT_SIMPLE_CHAIN& Simple) {
  for (DWORD I = 0; I < ElementsBelowRoot(Simple); ++I) {
    const CERT_INFO& Info = *ElementCertificate(Simple, I)->pCertInfo;
    if (const char* Hash = BrokenHash(Info.SignatureAlgorithm.pszObjId)) {
      const std::string Weak = Format("signature uses %s, which can be forged", {Hash});
      AddReason(Reasons, ElementFault(Simple, I, "its " + Weak, "whose " + Weak));
    }
    const char* KeyAlgorithm = Info.SubjectPublicKeyInfo.Algorithm.pszObjId;
    if (KeyAlgorithm && std::string_view(KeyAlgorithm) == szOID_RSA_RSA) {
      const DWORD Bits =
          CertGetPublicKeyLength(X509_ASN_ENCODING, const_cast<CERT_PUBLIC_KEY_INFO*>(&Info.SubjectPublicKeyInfo));
      if (Bits < MinRsaKeyBits) {
        const std::string Short = Format("RSA key has only %d bits, fewer than %d",
                                         {static_cast<int>(Bits), static_cast<int>(MinRsaKeyBits)});
        AddReason(Reasons, ElementFault(Simple, I, "its " + Short, "whose " + Short));
      }
    }
  }
}

std::string_view ExtensionValue(PCCERT_CONTEXT Certificate, const char* Oid, bool& Found) {
  const CERT_INFO& Info = *Certificate->pCertInfo;
  PCERT_EXTENSION Extension = CertFindExtension(Oid, Info.cExtension, Info.rgExtension);
  Found = Extension != nullptr;
  if (!Extension) return {};
  return {reinterpret_cast<const char*>(Extension->Value.pbData), Extension->Value.cbData};
}

// The names a certificate gives for hosts, as it wrote them.
struct TIssuedNames {
  TGeneralNames AltNames;
  bool AltNamesMalformed = false;
  std::string CommonName;  // the most specific one; characters beyond ASCII as "?"
  bool HasCommonName = false;
};

TIssuedNames IssuedNames(PCCERT_CONTEXT Certificate) {
  TIssuedNames Names;
  bool Found = false;
  std::string_view AltNames = ExtensionValue(Certificate, szOID_SUBJECT_ALT_NAME2, Found);
  if (Found) Names.AltNamesMalformed = !ParseGeneralNames(AltNames, Names.AltNames);

  const CERT_NAME_BLOB& Subject = Certificate->pCertInfo->Subject;
  CERT_NAME_INFO* Info = nullptr;
  DWORD Size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, Subject.pbData, Subject.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &Info, &Size))
    return Names;
  for (DWORD R = 0; R < Info->cRDN; ++R) {
    const CERT_RDN& Rdn = Info->rgRDN[R];
    for (DWORD A = 0; A < Rdn.cRDNAttr; ++A) {
      const CERT_RDN_ATTR& Attribute = Rdn.rgRDNAttr[A];
      if (!Attribute.pszObjId || std::string_view(Attribute.pszObjId) != szOID_COMMON_NAME) continue;
      // The length, not the first NUL: one inside the name stays in it.
      const auto* Wide = reinterpret_cast<const wchar_t*>(Attribute.Value.pbData);
      DWORD Length = Attribute.Value.cbData / sizeof(wchar_t);
      while (Length > 0 && Wide[Length - 1] == L'\0') --Length;
      Names.CommonName.clear();
      for (DWORD I = 0; I < Length; ++I) Names.CommonName += Wide[I] < 0x80 ? static_cast<char>(Wide[I]) : '?';
      Names.HasCommonName = true;
    }
  }
  LocalFree(Info);
  return Names;
}

std::string ListNames(const std::vector<std::string>& Names) {
  std::vector<std::string> Shown;
  for (size_t I = 0; I < Names.size() && I < ListedNames; ++I) Shown.push_back(ServerTextForMessage(Names[I]));
  std::string List = Joined(Shown, ", ");
  if (Names.size() > ListedNames) List += Format(" and %d more", {static_cast<int>(Names.size() - ListedNames)});
  return List;
}

// Empty when the certificate is issued for ServerName: an address only by an
// address entry of its alternative names; a host name by a DNS entry there,
// or by its common name where it has no DNS entry at all.
std::string NameReason(PCCERT_CONTEXT Certificate, const std::string& ServerName) {
  const TIssuedNames Names = IssuedNames(Certificate);
  if (Names.AltNamesMalformed) return "its list of names cannot be read";
  const TTlsHost Host = ParseTlsHost(ServerName);
  std::vector<std::string> DnsNames = Names.AltNames.Dns;
  const bool ByCommonName = DnsNames.empty() && Names.HasCommonName;
  if (ByCommonName) DnsNames.push_back(Names.CommonName);

  std::vector<std::string> Listed;
  std::string Hint;
  if (Host.IsAddress) {
    for (const std::string& Address : Names.AltNames.Addresses) {
      if (Address == Host.Name) return "";
      Listed.push_back(FormatIpAddress(Address));
    }
    // A common name is listed only where it is taken for the address.
    if (ByCommonName && ParseIpAddress(Names.CommonName).empty()) DnsNames.clear();
    for (const std::string& Name : DnsNames)
      if (ParseIpAddress(Name) == Host.Name)
        Hint = " (it gives the address as a host name, and an address counts only as an address entry)";
  } else {
    for (const std::string& Name : DnsNames)
      if (PresentedNameMatches(Name, Host.Name)) return "";
    for (const std::string& Name : DnsNames)
      if (ClassifyPresentedName(Name) == TPresentedName::BadWildcard)
        Hint = " (a wildcard stands only for the whole first label of a name with at least two more after it)";
    if (!ByCommonName && Names.HasCommonName && PresentedNameMatches(Names.CommonName, Host.Name))
      Hint = " (its common name counts only in a certificate that lists no host names)";
  }
  Listed.insert(Listed.end(), DnsNames.begin(), DnsNames.end());
  if (Listed.empty()) return "it is not issued for " + ServerName;
  return Format("it is issued for %s, not for %s", {ListNames(Listed), ServerName}) + Hint;
}

// A certificate authority may only issue for the names its nameConstraints
// allow, and that binds every certificate below it. The server's common name
// is held to them as well where it is the name the check goes by: a
// constrained authority could otherwise issue for any host that way.
// Returns the status bits these reasons explain.
DWORD AddConstraintReasons(std::vector<std::string>& Reasons, const CERT_SIMPLE_CHAIN& Simple) {
  DWORD Explained = 0;
  for (DWORD J = 1; J < Simple.cElement; ++J) {
    bool Found = false;
    std::string_view Value = ExtensionValue(ElementCertificate(Simple, J), szOID_NAME_CONSTRAINTS, Found);
    if (!Found) continue;
    TNameConstraints Constraints;
    if (!ParseNameConstraints(Value, Constraints)) {
      AddReason(Reasons, "its chain is not trusted: " + Signer(Simple, J) + ", whose name constraints cannot be read");
      Explained |= CERT_TRUST_INVALID_NAME_CONSTRAINTS;
      continue;
    }
    for (DWORD K = 0; K < J; ++K) {
      TIssuedNames Names = IssuedNames(ElementCertificate(Simple, K));
      TGeneralNames Checked = Names.AltNames;
      if (K == 0 && Checked.Dns.empty() && Names.HasCommonName &&
          ClassifyPresentedName(Names.CommonName) == TPresentedName::Usable)
        Checked.Dns.push_back(Names.CommonName);
      const std::string Outside = NameOutsideConstraints(Checked, Constraints);
      if (Outside.empty()) continue;
      AddReason(Reasons, "its chain is not trusted: " + Signer(Simple, J) + ", which may not issue certificates for " +
                             ServerTextForMessage(Outside));
      Explained |= NameConstraintFaults;
      break;
    }
  }
  return Explained;
}

// Where a certificate says its revocation can be asked: its CRL
// distribution points and OCSP responders.
std::vector<std::string> RevocationSources(PCCERT_CONTEXT Certificate) {
  std::vector<std::string> Urls;
  auto AddUrl = [&](const CERT_ALT_NAME_ENTRY& Entry) {
    if (Entry.dwAltNameChoice == CERT_ALT_NAME_URL && Entry.pwszURL)
      Urls.push_back(ServerTextForMessage(Utf8FromWide(Entry.pwszURL)));
  };
  const CERT_INFO& Info = *Certificate->pCertInfo;
  if (PCERT_EXTENSION Extension = CertFindExtension(szOID_CRL_DIST_POINTS, Info.cExtension, Info.rgExtension)) {
    CRL_DIST_POINTS_INFO* Points = nullptr;
    DWORD Size = 0;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_CRL_DIST_POINTS, Extension->Value.pbData, Extension->Value.cbData,
                            CRYPT_DECODE_ALLOC_FLAG, nullptr, &Points, &Size)) {
      for (DWORD P = 0; P < Points->cDistPoint; ++P) {
        const CRL_DIST_POINT_NAME& Name = Points->rgDistPoint[P].DistPointName;
        if (Name.dwDistPointNameChoice != CRL_DIST_POINT_FULL_NAME) continue;
        for (DWORD E = 0; E < Name.FullName.cAltEntry; ++E) AddUrl(Name.FullName.rgAltEntry[E]);
      }
      LocalFree(Points);
    }
  }
  if (PCERT_EXTENSION Extension = CertFindExtension(szOID_AUTHORITY_INFO_ACCESS, Info.cExtension, Info.rgExtension)) {
    CERT_AUTHORITY_INFO_ACCESS* Access = nullptr;
    DWORD Size = 0;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_AUTHORITY_INFO_ACCESS, Extension->Value.pbData,
                            Extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &Access, &Size)) {
      for (DWORD A = 0; A < Access->cAccDescr; ++A) {
        const CERT_ACCESS_DESCRIPTION& Description = Access->rgAccDescr[A];
        if (Description.pszAccessMethod && std::string_view(Description.pszAccessMethod) == szOID_PKIX_OCSP)
          AddUrl(Description.AccessLocation);
      }
      LocalFree(Access);
    }
  }
  return Urls;
}

// A revoked certificate fails the check. One whose revocation could not be
// learnt passes, the user told, but only where the certificate names a
// place to ask: most private CAs name none, and saying so on every check
// would be noise. Returns the status bits these reasons explain.
DWORD AddRevocationReasons(std::vector<std::string>& Reasons, std::vector<std::string>& Notices,
                           const CERT_SIMPLE_CHAIN& Simple, const TServerChain& Built) {
  DWORD Explained = RevocationUnknown;
  for (DWORD I = 0; I < ElementsBelowRoot(Simple); ++I) {
    const DWORD Status = Simple.rgpElement[I]->TrustStatus.dwErrorStatus;
    const TCrlStatus Crl = I < Built.Crls.size() ? Built.Crls[I] : TCrlStatus::None;
    if ((Status & CERT_TRUST_IS_REVOKED) || Crl == TCrlStatus::Revoked) {
      AddReason(Reasons, ElementFault(Simple, I, Revoked, "which has been revoked"));
      Explained |= CERT_TRUST_IS_REVOKED;
      continue;
    }
    const bool Unknown = !Built.RevocationAsked || Crl == TCrlStatus::Unavailable ||
                         (Crl == TCrlStatus::None && (Status & RevocationUnknown));
    if (!Unknown) continue;
    const std::vector<std::string> Urls = RevocationSources(ElementCertificate(Simple, I));
    if (Urls.empty()) continue;
    std::string Notice = "no usable answer came from " + Joined(Urls, " or ");
    if (I > 0) Notice += " for " + DisplayName(ElementCertificate(Simple, I));
    AddReason(Notices, Notice);
  }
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
  if (Status &
      (NameConstraintFaults | CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT))
    AddReason(Reasons, "its chain is not trusted: a certificate authority of it may not issue for its names");
  const DWORD Named = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_TIME_VALID |
                      CERT_TRUST_CTL_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
                      CERT_TRUST_IS_NOT_VALID_FOR_USAGE | NameConstraintFaults | CERT_TRUST_INVALID_NAME_CONSTRAINTS |
                      CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT | HarmlessStatus;
  if (Status & ~Named) AddReason(Reasons, Format("its chain has errors (status $%.8x)", {Status & ~Named}));
}

void AddPolicyReason(std::vector<std::string>& Reasons, DWORD Error, PCCERT_CONTEXT Certificate) {
  switch (Error) {
    case 0:
    // Judged above, with the reasons and notices of each certificate.
    case static_cast<DWORD>(CERT_E_REVOCATION_FAILURE):
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return;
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
    case static_cast<DWORD>(CERT_E_REVOKED):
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

TCertificateCheck CheckServerCertificate(PCCERT_CONTEXT Certificate, const std::string& ServerName,
                                         DWORD RevocationWait) {
  TCertificateCheck Check;
  if (!Certificate) {
    Check.Refusal = "the server sent no certificate";
    return Check;
  }
  // Without a name any trusted certificate would do.
  if (ServerName.empty()) {
    Check.Refusal = "there is no server name to check it against";
    return Check;
  }

  DWORD ChainError = 0;
  TServerChain Built = BuildServerChain(Certificate, RevocationWait, ChainError);
  if (!Built.Chain) {
    Check.Refusal = Format("its chain could not be built (error %d)", {static_cast<int>(ChainError)});
    return Check;
  }
  PCCERT_CHAIN_CONTEXT Chain = Built.Chain.get();

  std::vector<std::string> Reasons, Notices;
  DWORD Explained = 0;
  if (const CERT_SIMPLE_CHAIN* Simple = FirstChain(Chain)) {
    Explained |= AddIssuerReasons(Reasons, *Simple);
    Explained |= AddRevocationReasons(Reasons, Notices, *Simple, Built);
    AddStrengthReasons(Reasons, *Simple);
    Explained |= AddConstraintReasons(Reasons, *Simple);
  }
  AddChainReasons(Reasons, Chain->TrustStatus.dwErrorStatus & ~Explained, Certificate);
  const std::string Name = NameReason(Certificate, ServerName);
  if (!Name.empty()) AddReason(Reasons, Name);

  // The policy check is left the rest: the names are judged above, by the
  // rules of host names that the system's check under Wine does not keep.
  HTTPSPolicyCallbackData Https{};
  Https.cbStruct = sizeof Https;
  Https.dwAuthType = AUTHTYPE_SERVER;
  CERT_CHAIN_POLICY_PARA PolicyPara{};
  PolicyPara.cbSize = sizeof PolicyPara;
  PolicyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  PolicyPara.pvExtraPolicyPara = &Https;
  CERT_CHAIN_POLICY_STATUS PolicyStatus{};
  PolicyStatus.cbSize = sizeof PolicyStatus;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, Chain, &PolicyPara, &PolicyStatus)) {
    AddReason(Reasons, Format("the system's check failed (error %d)", {static_cast<int>(GetLastError())}));
  } else {
    // The policy check names the same fault of an issuer once more.
    DWORD Error = PolicyStatus.dwError;
    if ((Error == static_cast<DWORD>(CERT_E_WRONG_USAGE) && (Explained & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)) ||
        (Error == static_cast<DWORD>(TRUST_E_BASIC_CONSTRAINTS) &&
         (Explained & CERT_TRUST_INVALID_BASIC_CONSTRAINTS)) ||
        ((Error == static_cast<DWORD>(CERT_E_REVOKED) || Error == static_cast<DWORD>(CRYPT_E_REVOKED)) &&
         (Explained & CERT_TRUST_IS_REVOKED)))
      Error = 0;
    AddPolicyReason(Reasons, Error, Certificate);
  }

  Check.Refusal = Joined(Reasons, "; ");
  if (Check.Refusal.empty()) Check.Notice = Joined(Notices, "; ");
  return Check;
}
