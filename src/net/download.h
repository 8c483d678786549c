#pragma once
// File downloads: article attachments, pictures and program files stored on disk.
//
// HTTP and HTTPS downloads first send a header probe (cut off as soon as the reply
// headers arrive) to choose the file name, then repeat the request and stream the body
// into name + "._tmp", which is moved to its final name at the end. ftp:// addresses
// (also when a server relocates to one) go through the pooled FTP client.
//
// File names taken from servers or links are reduced to a safe base name and every
// file stays inside its download folder.
#include "common/records.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace mk {

// The collection-rule fields a download reads.
struct DownloadRuleView {
    int accessdelay = 0;       // seconds to wait before the download
    QString lgcookies;         // Cookie header value
    bool isurlencode = false;  // percent-encode address and referer
    bool cachecontrol = false; // allow cached replies (no "Pragma: no-cache")
    bool Compresspage = false; // ask for gzip/deflate coding
    int charset = 0;           // mode for EncodeUrl (1 = UTF-8)
    bool usegetpost = false;   // fetch addresses with a query by POST
    bool usessl = false;       // use the TLS client for every address
};

// How the file name is chosen (the caller's proposal is FileName):
//  0 the caller's name unchanged;
//  1 the caller's name + the server's extension (Content-Disposition name, else the
//    Content-Type, else the address; FTP: the remote name's);
//  2 the server's name (Content-Disposition, else the address; the Content-Type's
//    extension added when it has none; FTP: the remote name);
//  3 the server's name without its extension + the extension of the caller's name.
// In modes 1 and 2 the extension that the file's first bytes show wins.
enum DownloadNaming { kNameKeep = 0, kNameAddExt = 1, kNameServer = 2, kNameServerBase = 3 };

// Results of the HTTP download routines.
enum DownloadCode { kDownStored = 0, kDownFailed = 1, kDownToFtp = 2 };

// Work log lines of DownloadFile. The main window installs its log writer here.
enum class DownloadLogColor { Black, Green };
extern std::function<void(const QString& text, DownloadLogColor color)> DownloadLogHook;

// Downloads one address into Folder. FileName: the proposed name in, the stored name
// (without folder) out. True when the file was stored. Download-manager links are
// decoded first; local files are copied only when allowLocal says the user typed the
// address (never for addresses taken from pages).
bool DownloadFile(const DownloadRuleView& Rule, const QString& Url, const QString& Referer,
                  const QString& Folder, int NamingMode, QString& FileName, bool allowLocal = false);
// The same with the request settings of the article's collection rule.
bool DownloadFile(const TRDataFile& Article, const QString& Url, const QString& Referer,
                  const QString& Folder, int NamingMode, QString& FileName, bool allowLocal = false);
// The request settings of a collection rule.
DownloadRuleView DownloadRuleOf(const TRDataCj& Cj);

// HTTP(S) download by GET. Returns a DownloadCode; on kDownToFtp Url holds the ftp://
// address the server relocated to; FileName changes only on kDownStored. An empty
// Referer sends Url itself. MaxBytes, when above 0, is the size the caller was told the
// file has: the transfer stops as soon as the file would pass it (the download fails).
// Without it the file, and the body as received, may bring at most the settings'
// downloadlimit bytes (and no more than its Content-Length): past it the transfer ends,
// the download fails and the work log says so. A failed download leaves no "._tmp"
// file behind.
int HttpGetFile(QString& Url, const QString& Referer, const QString& Folder, const QString& Cookie,
                bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode, QString& FileName,
                int EncodeMode, int64_t MaxBytes = 0);
int HttpsGetFile(QString& Url, const QString& Referer, const QString& Folder, const QString& Cookie,
                 bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode, QString& FileName,
                 int EncodeMode, int64_t MaxBytes = 0);
// The same by POST; PostData is sent as system code page bytes, unchanged.
int HttpPostFile(QString& Url, const QString& PostData, const QString& Referer, const QString& Folder,
                 const QString& Cookie, bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode,
                 QString& FileName, int EncodeMode);
int HttpsPostFile(QString& Url, const QString& PostData, const QString& Referer, const QString& Folder,
                  const QString& Cookie, bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode,
                  QString& FileName, int EncodeMode);

// FTP download with the pooled client. A failed transfer inverts FtpPassive. A partial
// "._tmp" file that an earlier failed call of this process left for the same remote
// file is continued (REST) instead of fetched again; any other file is never appended to.
// The file stops at the size the server announced (SIZE) and may hold at most the
// settings' downloadlimit bytes: a file announced larger is not fetched, one without an
// announced size ends where it passes the limit; either fails, keeps nothing to continue
// and is named in the work log.
bool FtpGetFile(const QString& Url, const QString& Folder, int NamingMode, QString& FileName);

}  // namespace mk
