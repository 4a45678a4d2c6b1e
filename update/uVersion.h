// Version numbers of the program and the publisher's list of versions.
// Nothing here touches a window or the system beyond the streams it is
// given, so the readers can also be built natively for fuzzing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/DateUtils.h"
#include "sys/SysUtils.h"

class TStream;

struct TVersionNumber {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  friend bool operator==(const TVersionNumber&, const TVersionNumber&) = default;
};

// "Major.Minor.Release.Build" in plain decimals.
std::string VersionToText(const TVersionNumber& Version);
std::string VersionToText(uint16_t Major, uint16_t Minor, uint16_t Release, uint16_t Build);

// The bytes up to the next zero byte, which is consumed; EReadError when the
// stream ends first.
std::string ReadNulTerminated(TStream& Stream);

// Little-endian fields as the publisher's files store them; EReadError when short.
uint16_t ReadWord(TStream& Stream);
int32_t ReadInteger(TStream& Stream);
TDateTime ReadDateTime(TStream& Stream);
TVersionNumber ReadVersionNumber(TStream& Stream);

class EVersionError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EVersionError"; }
};

// A file that is not a version list, or one of a format this program does not read.
class EVersionFileError : public EVersionError {
 public:
  using EVersionError::EVersionError;
  const char* ClassName() const noexcept override { return "EVersionFileError"; }
};

class TVersionList;

class TVersionItem {
 public:
  // Joins Owner's items at the end when Owner is given.
  explicit TVersionItem(TVersionList* Owner = nullptr);
  // Leaves the owner's items.
  virtual ~TVersionItem();
  TVersionItem(const TVersionItem&) = delete;
  TVersionItem& operator=(const TVersionItem&) = delete;

  void LoadFromStream(TStream& Stream);

  TVersionList* Owner() const { return FOwner; }
  uint16_t Major() const { return Version.Major; }
  uint16_t Minor() const { return Version.Minor; }
  uint16_t Release() const { return Version.Release; }
  uint16_t Build() const { return Version.Build; }

  TDateTime Date;
  TVersionNumber Version;
  // The address of the page that describes the version; may be empty.
  std::string Text;

 private:
  TVersionList* FOwner;
};

// Owns its items.
class TVersionList {
 public:
  TVersionList() = default;
  virtual ~TVersionList();
  TVersionList(const TVersionList&) = delete;
  TVersionList& operator=(const TVersionList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TVersionItem* Items(int Index) const;  // EListError "List index out of bounds (%d)"
  TVersionItem* Add();
  void Delete(int Index);  // EListError as Items
  void Clear();
  // The first item of that version; -1 when none.
  int IndexOf(const TVersionNumber& Version) const;

  // Replaces the items with the file's. A bad header leaves the items as they
  // were; an error among the file's items keeps those read before it.
  void LoadFromFile(const std::string& FileName);
  // Clear, then ReadItems: Stream stands just after the header.
  void LoadFromStream(TStream& Stream);
  // EVersionFileError for a foreign file or an unsupported format; FileName
  // only names the file in the message.
  void CheckHeader(TStream& Stream, const std::string& FileName);
  // Appends the count and the items that follow it.
  void ReadItems(TStream& Stream);

 private:
  friend class TVersionItem;
  void CheckIndex(int Index) const;
  std::vector<TVersionItem*> FItems;
};
