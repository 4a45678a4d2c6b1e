// The update check: the publisher's files fetched over HTTP, and the update
// file's reader.
#pragma once

#include <functional>
#include <string>

#include "sys/DateUtils.h"
#include "update/uVersion.h"
#include "update/uWebRequest.h"

class TStream;

// Raises when the file it is given does not read as the format it is meant to have.
using TFileCheck = std::function<void(const std::string& FileName)>;

// The Last-Modified time of Url as the server states it now (never from a
// cache), in UTC and in local time; Page is sent as the Referer. EOSError
// when the server cannot be reached or states no usable time; EAbort when
// the application terminates meanwhile.
void QueryLastModified(const std::string& Page, const std::string& Url, TDateTime& LastModifiedUtc,
                       TDateTime& LastModifiedLocal, const TWebLimits& Limits = TWebLimits());
// Fetches Url into FileName and stamps its creation and last-write times
// with LastModifiedUtc. FileName is replaced only by a complete download with
// a success status that is no web page, within the size limit, and that
// passes Check (when given); whatever keeps the body from FileName leaves the
// earlier copy as it was and raises Exception "Error download file '%s'."
// naming Url. EOSError when the time cannot be converted or stamped.
void DownloadFile(const std::string& Url, const std::string& FileName, TDateTime LastModifiedUtc,
                  const std::string& Page = "", const TFileCheck& Check = nullptr,
                  const TWebLimits& Limits = TWebLimits());
// Downloads Url into FileName when there is no copy yet or the server's file
// is newer, to the second in UTC, or the copy is stamped with a time still
// to come and the server names another; true when it downloaded now.
bool DownloadIfNewer(const std::string& Page, const std::string& Url, const std::string& FileName,
                     const TFileCheck& Check = nullptr, const TWebLimits& Limits = TWebLimits());

// The update file: the announced version, its publication (local time) and
// the page that describes it. EFOpenError when it cannot be opened,
// EReadError when it is shorter than its fields promise.
void ReadUpdateFile(const std::string& FileName, TVersionNumber& Version, TDateTime& Published, std::string& Page);
void ReadUpdateStream(TStream& Stream, TVersionNumber& Version, TDateTime& Published, std::string& Page);

// True when Published lies after ExeTime, both local, to the second; a
// damaged Published (not a number) is never later.
bool IsPublishedLater(TDateTime Published, TDateTime ExeTime);
