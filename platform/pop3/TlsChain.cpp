// Building a server's certificate chain, the revocation fetch kept bounded.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "pop3/TlsChain.h"

#include <string>

#include "ui/Application.h"

namespace {

// Everything one chain build needs, owned by whichever side lets go last:
// the program's thread may give up on a fetch that still runs.
struct TChainJob {
  PCCERT_CONTEXT Certificate = nullptr;
  HCERTSTORE Store = nullptr;
  HANDLE Done = nullptr;
  DWORD Wait = 0;
  PCCERT_CHAIN_CONTEXT Chain = nullptr;
  DWORD Error = 0;
  std::vector<TCrlStatus> Crls;

  ~TChainJob() {
    if (Chain) CertFreeCertificateChain(Chain);
    if (Certificate) CertFreeCertificateContext(Certificate);
    if (Store) CertCloseStore(Store, 0);
    if (Done) CloseHandle(Done);
  }
};

// A fetch that did not come back in time; while it runs, no other starts.
std::shared_ptr<TChainJob> Outstanding;

// Revocation asked for every certificate but the root, whose trust is the
// user's own decision.
constexpr DWORD RevocationFlags =
    CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;

bool GetChain(PCCERT_CONTEXT Certificate, HCERTSTORE Store, DWORD Flags, DWORD Wait, PCCERT_CHAIN_CONTEXT& Chain,
              DWORD& Error) {
  LPSTR Usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA ChainPara{};
  ChainPara.cbSize = sizeof ChainPara;
  ChainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  ChainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  ChainPara.RequestedUsage.Usage.rgpszUsageIdentifier = Usages;
  ChainPara.dwUrlRetrievalTimeout = Wait;
  if (CertGetCertificateChain(nullptr, Certificate, nullptr, Store, &ChainPara, Flags, nullptr, &Chain)) return true;
  Error = GetLastError();
  Chain = nullptr;
  return false;
}

std::vector<std::wstring> CrlUrls(PCCERT_CONTEXT Certificate) {
  std::vector<std::wstring> Urls;
  const CERT_INFO& Info = *Certificate->pCertInfo;
  PCERT_EXTENSION Extension = CertFindExtension(szOID_CRL_DIST_POINTS, Info.cExtension, Info.rgExtension);
  CRL_DIST_POINTS_INFO* Points = nullptr;
  DWORD Size = 0;
  if (!Extension || !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_CRL_DIST_POINTS, Extension->Value.pbData,
                                         Extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &Points, &Size))
    return Urls;
  for (DWORD P = 0; P < Points->cDistPoint; ++P) {
    const CRL_DIST_POINT_NAME& Name = Points->rgDistPoint[P].DistPointName;
    if (Name.dwDistPointNameChoice != CRL_DIST_POINT_FULL_NAME) continue;
    for (DWORD E = 0; E < Name.FullName.cAltEntry; ++E) {
      const CERT_ALT_NAME_ENTRY& Entry = Name.FullName.rgAltEntry[E];
      if (Entry.dwAltNameChoice != CERT_ALT_NAME_URL || !Entry.pwszURL) continue;
      std::wstring Url = Entry.pwszURL;
      // LDAP and file addresses are no place this program asks.
      if (Url.rfind(L"http://", 0) == 0 || Url.rfind(L"https://", 0) == 0) Urls.push_back(Url);
    }
  }
  LocalFree(Points);
  return Urls;
}

// One CRL that Issuer signed for Certificate and that holds today.
TCrlStatus ReadCrl(PCCERT_CONTEXT Certificate, PCCERT_CONTEXT Issuer, const std::wstring& Url, DWORD Wait) {
  void* Object = nullptr;
  if (!CryptRetrieveObjectByUrlW(Url.c_str(), CONTEXT_OID_CRL, 0, Wait, &Object, nullptr, nullptr, nullptr, nullptr))
    return TCrlStatus::Unavailable;
  auto Crl = static_cast<PCCRL_CONTEXT>(Object);
  TCrlStatus Status = TCrlStatus::Unavailable;
  FILETIME Now;
  GetSystemTimeAsFileTime(&Now);
  const FILETIME& Next = Crl->pCrlInfo->NextUpdate;
  const bool Current = (Next.dwLowDateTime == 0 && Next.dwHighDateTime == 0) || CompareFileTime(&Now, &Next) <= 0;
  if (Current &&
      CertCompareCertificateName(X509_ASN_ENCODING, &Crl->pCrlInfo->Issuer, &Certificate->pCertInfo->Issuer) &&
      CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CRL,
                                        const_cast<CRL_CONTEXT*>(Crl), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                        const_cast<CERT_CONTEXT*>(Issuer), 0, nullptr)) {
    PCRL_ENTRY Entry = nullptr;
    if (CertFindCertificateInCRL(Certificate, Crl, 0, nullptr, &Entry))
      Status = Entry ? TCrlStatus::Revoked : TCrlStatus::Good;
  }
  CertFreeCRLContext(Crl);
  return Status;
}

std::vector<TCrlStatus> ReadCrls(PCCERT_CHAIN_CONTEXT Chain, DWORD Wait) {
  std::vector<TCrlStatus> Result;
  if (Chain->cChain == 0) return Result;
  const CERT_SIMPLE_CHAIN& Simple = *Chain->rgpChain[0];
  Result.assign(Simple.cElement, TCrlStatus::None);
  // Each certificate's CRL is its issuer's to sign: the next one up.
  for (DWORD I = 0; I + 1 < Simple.cElement; ++I) {
    PCCERT_CONTEXT Certificate = Simple.rgpElement[I]->pCertContext;
    for (const std::wstring& Url : CrlUrls(Certificate)) {
      Result[I] = ReadCrl(Certificate, Simple.rgpElement[I + 1]->pCertContext, Url, Wait);
      if (Result[I] != TCrlStatus::Unavailable) break;
    }
  }
  return Result;
}

DWORD WINAPI RunChainJob(LPVOID Parameter) {
  std::unique_ptr<std::shared_ptr<TChainJob>> Owned(static_cast<std::shared_ptr<TChainJob>*>(Parameter));
  TChainJob& Job = **Owned;
  try {
    if (GetChain(Job.Certificate, Job.Store, RevocationFlags, Job.Wait, Job.Chain, Job.Error))
      Job.Crls = ReadCrls(Job.Chain, Job.Wait);
  } catch (...) {
    // Nothing may leave a thread's entry (only memory can run out here):
    // the chain is then one that could not be built, and the server is
    // not trusted.
    Job.Crls.clear();
    if (Job.Chain) CertFreeCertificateChain(Job.Chain);
    Job.Chain = nullptr;
    Job.Error = ERROR_NOT_ENOUGH_MEMORY;
  }
  SetEvent(Job.Done);
  return 0;
}

// The chain with revocation, or nothing when the fetch did not come back.
// Runs the build on a thread of its own.
bool ChainWithRevocation(PCCERT_CONTEXT Certificate, DWORD Wait, TServerChain& Result, DWORD& Error) {
  if (Outstanding) {
    if (WaitForSingleObject(Outstanding->Done, 0) != WAIT_OBJECT_0) return false;
    Outstanding.reset();
  }
  auto Job = std::make_shared<TChainJob>();
  Job->Certificate = CertDuplicateCertificateContext(Certificate);
  // The server's own store holds the intermediates it sent with its certificate.
  Job->Store = Certificate->hCertStore ? CertDuplicateStore(Certificate->hCertStore) : nullptr;
  Job->Wait = Wait;
  Job->Done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!Job->Done) return false;
  auto* Parameter = new std::shared_ptr<TChainJob>(Job);
  HANDLE Thread = CreateThread(nullptr, 0, RunChainJob, Parameter, 0, nullptr);
  if (!Thread) {
    delete Parameter;
    return false;
  }
  CloseHandle(Thread);

  Outstanding = Job;
  const DWORD Start = GetTickCount();
  const TWaitEnd End = WaitHandlingMessages(Job->Done, [&]() -> DWORD {
    const DWORD Spent = GetTickCount() - Start;
    return Spent >= Wait ? 0 : Wait - Spent;
  });
  if (End != TWaitEnd::Signalled) return false;
  Outstanding.reset();
  if (!Job->Chain) {
    Error = Job->Error;
    return true;
  }
  Result.Chain.reset(Job->Chain);
  Job->Chain = nullptr;
  Result.Crls = std::move(Job->Crls);
  Result.RevocationAsked = true;
  return true;
}

}  // namespace

TServerChain BuildServerChain(PCCERT_CONTEXT Certificate, DWORD Wait, DWORD& Error) {
  TServerChain Result;
  Error = 0;
  if (ChainWithRevocation(Certificate, Wait, Result, Error)) return Result;
  // Without an answer the rest of the check still stands.
  PCCERT_CHAIN_CONTEXT Chain = nullptr;
  if (GetChain(Certificate, Certificate->hCertStore, 0, Wait, Chain, Error)) Result.Chain.reset(Chain);
  return Result;
}
