// Makes one CA certificate (a PEM file) trusted by the current user: it goes
// into the CurrentUser Root store. The TLS tests run it inside their own Wine
// prefix, before anything there builds a certificate chain.
#include <cstdio>
#include <string>
#include <vector>

#include "sys/Win32.h"

#include <wincrypt.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tls_trust_ca CA.pem\n");
    return 2;
  }
  FILE* File = std::fopen(argv[1], "rb");
  if (!File) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::string Pem;
  char Chunk[4096];
  for (size_t N; (N = std::fread(Chunk, 1, sizeof Chunk, File)) > 0;) Pem.append(Chunk, N);
  std::fclose(File);

  DWORD Size = 0;
  if (!CryptStringToBinaryA(Pem.c_str(), static_cast<DWORD>(Pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &Size,
                            nullptr, nullptr)) {
    std::fprintf(stderr, "%s holds no PEM certificate\n", argv[1]);
    return 1;
  }
  std::vector<BYTE> Der(Size);
  CryptStringToBinaryA(Pem.c_str(), static_cast<DWORD>(Pem.size()), CRYPT_STRING_BASE64HEADER, Der.data(), &Size,
                       nullptr, nullptr);

  HCERTSTORE Store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
  if (!Store) {
    std::fprintf(stderr, "cannot open the Root store (error %lu)\n", GetLastError());
    return 1;
  }
  BOOL Added = CertAddEncodedCertificateToStore(Store, X509_ASN_ENCODING, Der.data(), Size,
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  DWORD Error = GetLastError();
  CertCloseStore(Store, 0);
  if (!Added) {
    std::fprintf(stderr, "cannot add the certificate (error %lu)\n", Error);
    return 1;
  }
  return 0;
}
