// The message-id cache: any bytes as a cache file's text, then a check's
// bookkeeping against it. The input is the file's text up to its last NUL
// (NULs inside it are damage the reader skips line by line) and, after it,
// the ids of a mailbox listing. The ids read are compared with a plain
// splitter, and the seen-id list at every step with a plain list searched
// from the start, under a comparison that ignores ASCII case and a key that
// puts many ids in one bucket.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/uMessageCache.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

std::string Lower(std::string_view S) {
  std::string L(S);
  for (char& C : L)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return L;
}

bool SameIgnoringCase(std::string_view A, std::string_view B) { return Lower(A) == Lower(B); }

// Equal ids share a hash; so do many that differ.
uint32_t BucketHash(std::string_view Id) {
  uint32_t Hash = 0;
  for (char C : Lower(Id.substr(0, 2))) Hash = Hash * 31 + static_cast<unsigned char>(C);
  return Hash;
}

// Lines end at CR, LF or CR LF; a line with a NUL is left out.
std::vector<std::string> ModelIds(const std::string& Text) {
  std::vector<std::string> Ids;
  std::string Line;
  bool Damaged = false;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C != '\r' && C != '\n') {
      Damaged = Damaged || C == '\0';
      Line += C;
      if (I + 1 < Text.size()) continue;
    }
    if (!Damaged) Ids.push_back(Line);
    Line.clear();
    Damaged = false;
    if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
  }
  return Ids;
}

struct TModelEntry {
  std::string Id;
  int Seen;
};

int ModelIndexOf(const std::vector<TModelEntry>& Model, std::string_view Id) {
  for (std::size_t I = 0; I < Model.size(); ++I)
    if (SameIgnoringCase(Model[I].Id, Id)) return static_cast<int>(I);
  return -1;
}

void CheckSame(TSeenIdList& List, const std::vector<TModelEntry>& Model) {
  if (List.Count() != static_cast<int>(Model.size())) Fail();
  for (int I = 0; I < List.Count(); ++I) {
    if (List.Id(I) != Model[static_cast<std::size_t>(I)].Id) Fail();
    if (List.Seen(I) != Model[static_cast<std::size_t>(I)].Seen) Fail();
    if (List.IndexOf(List.Id(I)) != ModelIndexOf(Model, List.Id(I))) Fail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  const std::size_t Nul = Input.rfind('\0');
  const std::string File = Nul == std::string::npos ? Input : Input.substr(0, Nul);
  const std::string Listing = Nul == std::string::npos ? "" : Input.substr(Nul + 1);

  const std::vector<std::string> Ids = ParseCacheText(File);
  if (Ids != ModelIds(File)) Fail();
  for (const std::string& Id : Ids)
    if (Id.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) Fail();

  TSeenIdList List({BucketHash, SameIgnoringCase});
  List.Add("kept only until the file is loaded", 3);
  List.LoadFromText(File);
  std::vector<TModelEntry> Model;
  for (const std::string& Id : Ids) Model.push_back({Id, 0});
  CheckSame(List, Model);

  // What is written reads back as the same ids, empty ones included.
  if (ParseCacheText(List.SaveToText()) != Ids) Fail();

  const int Loaded = List.Count();
  for (const std::string& Id : ParseCacheText(Listing)) {
    const int Index = ModelIndexOf(Model, Id);
    const bool Added = List.MarkSeenOrAdd(Id);
    if (Added != (Index < 0)) Fail();
    if (Index >= 0)
      ++Model[static_cast<std::size_t>(Index)].Seen;
    else
      Model.push_back({Id, 1});
  }
  CheckSame(List, Model);

  // A check that failed half-way keeps only some of what it added.
  const int Keep = Loaded + static_cast<int>((Size ? Data[Size - 1] : 0) % (List.Count() - Loaded + 1));
  List.Truncate(Keep);
  Model.resize(static_cast<std::size_t>(Keep));
  CheckSame(List, Model);

  const bool HadUnseen = std::any_of(Model.begin(), Model.end(), [](const TModelEntry& E) { return E.Seen == 0; });
  if (List.RemoveUnseen() != HadUnseen) Fail();
  Model.erase(std::remove_if(Model.begin(), Model.end(), [](const TModelEntry& E) { return E.Seen == 0; }),
              Model.end());
  CheckSame(List, Model);
  return 0;
}
