// Page requests: GetPage, PostPage, PostUrlQuery, the four request routines, referer
// completion and the local-folder substitute for pages.
#include "net/http.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/quickpos.h"
#include "text/texthelpers.h"
#include "net/urlutil.h"
#include "common/log_sink.h"
#include "common/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace mk {

namespace {

// Blank means nothing is left after TrimA; it decides both whether a body is decoded at all and
// whether an empty reply still counts as success.
bool isBlank(const std::string& s) { return TrimA(s).empty(); }

// An error status that ends a request as a failure unless a body came with it.
bool isErrorStatus(int code) { return code >= 400 && code != 401 && code != 407; }

// The limit on what a page body may bring and unpack to: the caller's, else the settings'.
int64_t pageLimit(int64_t limit) { return limit > 0 ? limit : std::max<int64_t>(1, Settings.unpacklimit); }

// A body that passed its limit as it came: the request fails with a line in the work log.
void logTooLarge(const HttpClient& c, int64_t limit) {
    // The address goes through MaskUrlPassword so a password in it never reaches the work log;
    // Location is the last hop, so a relocated request names its final target.
    AppendLog(QStringLiteral("错误：网页超过 %1 字节的上限，已放弃：%2")
                  .arg(limit)
                  .arg(QString::fromStdString(MaskUrlPassword(c.Location))),
              LogColour::Red);
}

// The reply body as the callers get it: gzip undone where the reply says so, then
// NUL bytes removed and C2 A0 made a blank. A body that would unpack past the limit is
// refused (tooLarge set, empty result) with a line in the work log. served, when given,
// gets the body before the cleaning: the bytes as served.
std::string finishBody(const HttpClient& c, bool contentCoding, bool& tooLarge, std::string* served = nullptr,
                       int64_t limit = 0) {
    // Reset first so every return path, including the blank one, reports false unless the unpack
    // limit was hit.
    tooLarge = false;
    std::string page = c.Body;
    // Served gets the raw bytes up front, so a blank or uncoded body still comes back as served; a
    // decoded body overwrites it further down.
    if (served) *served = page;
    // A blank body skips decoding and cleaning and is returned as it came.
    if (isBlank(page)) return page;
    const std::string coding = AsciiLowerA(c.HeaderValue("Content-Encoding"));
    // Gzip needs both the header and the magic bytes 1F 8B at the start: a reply saying "gzip"
    // over plain "<html>" bytes is left as it is. A gzip body is unpacked even when the caller did
    // not ask for content coding.
    const bool gzip = coding.find("gzip") != std::string::npos && page.size() >= 2 &&
                      static_cast<unsigned char>(page[0]) == 0x1F && static_cast<unsigned char>(page[1]) == 0x8B;
    // Deflate is undone only when the caller asked for content coding, since only then is it
    // announced as accepted.
    if (gzip || (contentCoding && coding.find("deflate") != std::string::npos)) {
        std::string plain;
        // A limit of 0 becomes the settings' unpacklimit, and never less than 1.
        limit = pageLimit(limit);
        const InflateResult r = UnpackBody(page, plain, gzip, limit);
        // On Damaged the page keeps the received bytes and goes on to cleaning; only Ok replaces
        // it.
        if (r == InflateResult::Ok) page = std::move(plain);
        if (r == InflateResult::TooLarge) {
            tooLarge = true;
            // A refused body leaves served empty, as HttpsGetPage promises for a failed request.
            if (served) served->clear();
            AppendLog(QStringLiteral("错误：网页解压后超过 %1 字节的上限，已放弃：%2")
                          .arg(limit)
                          .arg(QString::fromStdString(MaskUrlPassword(c.Location))),
                      LogColour::Red);
            return {};
        }
    }
    if (served) *served = page;
    return CleanPageText(page);
}

// Result of a finished request: a complete reply counts (an error status only with a
// body); a reply cut off by a stop, the watchdog, the inactivity limit or a lost
// connection never does.
bool requestResult(const HttpClient& c, const std::string& page) {
    // Only a complete reply can succeed: Aborted, TimedOut, Failed, TooLarge and the relocation
    // outcomes are false whatever Body holds.
    if (c.Outcome != HttpOutcome::Done) return false;
    if (!isBlank(page)) return true;
    // A blank body succeeds only without an error status and without a pending stop or time-out: a
    // 404 with no body gives false, a 204 with none gives true, and 401 or 407 are not treated as
    // errors here.
    return !isErrorStatus(c.StatusCode) && !TimedOut && !StopRequest;
}

// Runs the request; a failure thrown out of it (an event handler of the window, say)
// ends it as a failed request, so the wait bracket is always closed.
template <typename Fn>
void runRequest(HttpClient& client, Fn&& fn) {
    // Catching everything keeps the caller's EndWait reachable; the exception is dropped and
    // Outcome Failed makes requestResult false.
    try {
        fn();
    } catch (...) {
        client.Outcome = HttpOutcome::Failed;
        client.ErrorText = "request ended by a failing event handler";
    }
}

// Shared by HttpGetPage and HttpsGetPage; tls only picks the client kind. Url is rewritten to the
// final address, and only when the request succeeds.
bool getRoutine(bool tls, std::string& Url, const std::string& Referer, const std::string& Cookie,
                std::string& Page, bool UrlEncode, bool ContentCoding, bool UseCache, int EncodeMode,
                std::string* Served = nullptr, int64_t Limit = 0, HttpOutcome* Outcome = nullptr) {
    std::string requestUrl = NormalizeUrl(Url);
    HttpClient client;
    // Set before the stop check, so a request kept from starting reports NotRun.
    if (Outcome) *Outcome = HttpOutcome::NotRun;
    // Returns before BeginWait, so no bracket is left open; Page and Served keep what they held
    // before.
    if (CheckStop(StopRequest)) return false;
    BeginWait();
    Page.clear();
    if (Served) Served->clear();
    // The referer is completed against the caller's Url as given, then normalized, and is encoded
    // in the same mode as the address.
    std::string referer = NormalizeUrl(CompleteReferer(Url, Referer));
    if (UrlEncode) {
        requestUrl = EncodeUrl(requestUrl, EncodeMode);
        referer = EncodeUrl(referer, EncodeMode);
    }
    SetupHttpClient(client, requestUrl, referer, Cookie, UseCache, ContentCoding, tls);
    // GET requests always go through the configured proxy, if the settings name one.
    SetHttpProxy(client, true);
    const int64_t limit = pageLimit(Limit);
    // One number bounds the body both as received and after unpacking in finishBody.
    client.MaxBodyBytes = limit;
    // Get's return value is not needed: Outcome carries everything the checks below read.
    runRequest(client, [&] { client.Get(); });
    if (Outcome) *Outcome = client.Outcome;
    // A body too large on arrival is logged here; one too large after unpacking is logged in
    // finishBody, so each case writes one line.
    if (client.Outcome == HttpOutcome::TooLarge) logTooLarge(client, limit);
    const bool complete = client.Outcome == HttpOutcome::Done;
    bool tooLarge = false;
    // Bytes of an incomplete reply are never decoded; Page stays empty.
    if (complete) Page = finishBody(client, ContentCoding, tooLarge, Served, limit);
    // The result is taken before EndWait because closing the outermost bracket clears TimedOut,
    // which requestResult reads.
    const bool result = !tooLarge && requestResult(client, Page);
    if (!result && Served) Served->clear();
    EndWait();
    if (result) Url = client.Location;
    return result;
}

// The QString address, referer and cookie are turned into system code page bytes with WideToGbk
// before the same steps as getRoutine.
bool postRoutine(bool tls, int& StatusCode, const QString& Url, const QString& Referer,
                 const QString& Cookie, const std::string& PostData, std::string& Page,
                 bool UrlEncode, bool NoProxy, bool UseCache, bool ContentCoding, int EncodeMode) {
    HttpClient client;
    // As in getRoutine, a stop leaves Page and StatusCode untouched and opens no bracket.
    if (CheckStop(StopRequest)) return false;
    BeginWait();
    Page.clear();
    const std::string url = WideToGbk(Url);
    std::string requestUrl = NormalizeUrl(url);
    std::string referer = NormalizeUrl(CompleteReferer(url, WideToGbk(Referer)));
    if (UrlEncode) {
        requestUrl = EncodeUrl(requestUrl, EncodeMode);
        referer = EncodeUrl(referer, EncodeMode);
    }
    SetupHttpClient(client, requestUrl, referer, WideToGbk(Cookie), UseCache, ContentCoding, tls);
    client.Accept = "text/html, application/xhtml+xml, */*";
    // NoProxy turns the settings' proxy off for this POST only.
    SetHttpProxy(client, !NoProxy);
    client.MaxBodyBytes = pageLimit(0);
    // CR LF pairs in the form data become '&': "a=1\r\nb=2" is sent as "a=1&b=2".
    runRequest(client, [&] { client.Post(QuickReplace(PostData, "\r\n", "&")); });
    if (client.Outcome == HttpOutcome::TooLarge) logTooLarge(client, client.MaxBodyBytes);
    // StatusCode is reported whatever the outcome; PostUrlQuery relies on it to spot a 405.
    StatusCode = client.StatusCode;
    const bool complete = client.Outcome == HttpOutcome::Done;
    bool tooLarge = false;
    if (complete) Page = finishBody(client, ContentCoding, tooLarge);
    const bool result = !tooLarge && requestResult(client, Page);
    // Evaluated before EndWait for the same reason as in getRoutine: TimedOut must still be
    // visible.
    EndWait();
    return result;
}

}  // namespace

bool IsLocalAddress(const std::string& url) {
    if (IsLocalPath(url)) return true;
    // One leading slash is a local path, two are not: "/tmp/a" and "/" count, "//example.com/x"
    // does not.
    if (!url.empty() && url[0] == '/' && (url.size() < 2 || url[1] != '/')) return true;
    return StartsWithNoCaseA(url, "file://");
}

void SetupHttpClient(HttpClient& c, const std::string& url, const std::string& referer,
                     const std::string& cookie, bool useCache, bool contentCoding, bool tls) {
    c.Url = url;
    c.Reference = referer;
    c.Agent = Settings.userAgent.toStdString();
    c.AcceptLanguage = Settings.acceptlan.toStdString();
    c.Cookie = cookie;
    c.NoCache = !useCache;
    c.ContentCoding = contentCoding;
    // ReadTimeout becomes the inactivity limit of every page request.
    c.TimeoutSecs = ReadTimeout;
    c.LocationChangeMaxCount = 15;
    c.Tls = tls;
}

std::string CompleteReferer(const std::string& url, const std::string& referer) {
    if (referer.empty()) return url;
    if (referer[0] == '/') return UrlSiteRoot(url) + referer;
    if (!HasUrlScheme(referer)) return UrlBaseFolder(url) + referer;
    return referer;
}

bool HttpGetPage(std::string& Url, const std::string& Referer, const std::string& Cookie,
                 std::string& Page, bool UrlEncode, bool ContentCoding, bool UseCache, int EncodeMode) {
    return getRoutine(false, Url, Referer, Cookie, Page, UrlEncode, ContentCoding, UseCache, EncodeMode);
}

bool HttpsGetPage(std::string& Url, const std::string& Referer, const std::string& Cookie,
                  std::string& Page, bool UrlEncode, bool ContentCoding, bool UseCache, int EncodeMode,
                  std::string* Served, int64_t Limit, HttpOutcome* Outcome) {
    // Only the HTTPS routine passes Served, Limit and Outcome through; HttpGetPage uses the
    // defaults.
    return getRoutine(true, Url, Referer, Cookie, Page, UrlEncode, ContentCoding, UseCache, EncodeMode, Served,
                      Limit, Outcome);
}

bool HttpPostPage(int& StatusCode, const QString& Url, const QString& Referer, const QString& Cookie,
                  const std::string& PostData, std::string& Page, bool UrlEncode, bool NoProxy,
                  bool UseCache, bool ContentCoding, int EncodeMode) {
    return postRoutine(false, StatusCode, Url, Referer, Cookie, PostData, Page, UrlEncode, NoProxy,
                       UseCache, ContentCoding, EncodeMode);
}

bool HttpsPostPage(int& StatusCode, const QString& Url, const QString& Referer, const QString& Cookie,
                   const std::string& PostData, std::string& Page, bool UrlEncode, bool NoProxy,
                   bool UseCache, bool ContentCoding, int EncodeMode) {
    return postRoutine(true, StatusCode, Url, Referer, Cookie, PostData, Page, UrlEncode, NoProxy,
                       UseCache, ContentCoding, EncodeMode);
}

bool GetPage(std::string& Url, const std::string& Referer, const std::string& Cookie, std::string& Page,
             bool UrlEncode, bool ContentCoding, bool UseCache, bool ForceSsl, int EncodeMode,
             bool allowLocal) {
    if (IsLocalAddress(Url)) {
        // Local files only for addresses the user typed; never for addresses from pages.
        if (!allowLocal) return false;
        return ListLocalFolder(Url, Page);
    }
    if (StartsWithNoCaseA(Url, "https://") || ForceSsl)
        return HttpsGetPage(Url, Referer, Cookie, Page, UrlEncode, ContentCoding, UseCache, EncodeMode);
    return HttpGetPage(Url, Referer, Cookie, Page, UrlEncode, ContentCoding, UseCache, EncodeMode);
}

bool PostPage(const QString& Url, const QString& Referer, const QString& Cookie, const std::string& PostData,
              std::string& Page, bool UrlEncode, bool NoProxy, bool UseCache, bool ForceSsl, int EncodeMode) {
    int status = 0;
    // PostPage never asks for content coding and drops the status code.
    if (StartsWithNoCaseW(Url, u"https://") || ForceSsl)
        return HttpsPostPage(status, Url, Referer, Cookie, PostData, Page, UrlEncode, NoProxy, UseCache,
                             false, EncodeMode);
    return HttpPostPage(status, Url, Referer, Cookie, PostData, Page, UrlEncode, NoProxy, UseCache, false,
                        EncodeMode);
}

bool PostUrlQuery(std::string& Url, const QString& Referer, const QString& Cookie, const std::string& ExtraData,
                  std::string& Page, bool UrlEncode, bool UseCache, bool ContentCoding, bool NoProxy,
                  bool ForceSsl, int EncodeMode, bool allowLocal) {
    if (IsLocalAddress(Url)) {
        if (!allowLocal) return false;
        return ListLocalFolder(Url, Page);
    }
    // The form body is what QueryToFormData makes of Url, followed by ExtraData unchanged.
    const std::string formData = QueryToFormData(Url) + ExtraData;
    const std::string referer = WideToGbk(Referer);
    const std::string cookie = WideToGbk(Cookie);
    // With nothing to post the request becomes a GET, which may rewrite Url to the final address.
    if (isBlank(formData))
        return GetPage(Url, referer, cookie, Page, UrlEncode, ContentCoding, UseCache, ForceSsl, EncodeMode);
    int status = 0;
    bool result;
    // The post routines take wide text, so the byte address is widened here and narrowed again
    // inside postRoutine.
    const QString wideUrl = GbkToWide(Url);
    if (StartsWithNoCaseA(Url, "https://") || ForceSsl)
        result = HttpsPostPage(status, wideUrl, Referer, Cookie, formData, Page, UrlEncode, NoProxy, UseCache,
                               ContentCoding, EncodeMode);
    else
        result = HttpPostPage(status, wideUrl, Referer, Cookie, formData, Page, UrlEncode, NoProxy, UseCache,
                              ContentCoding, EncodeMode);
    // A 405 reply to the POST is retried as a GET and that result replaces the POST's.
    if (status == 405)
        result = GetPage(Url, referer, cookie, Page, UrlEncode, ContentCoding, UseCache, ForceSsl, EncodeMode);
    return result;
}

// ---------------------------------------------------------------------------------
// Local folders

std::string LocalPathOf(const std::string& url) {
    if (!StartsWithNoCaseA(url, "file://")) return url;
    const std::string_view rest = std::string_view(url).substr(7);
    return std::string(StartsWithNoCaseA(rest, "localhost/") ? rest.substr(9) : rest);
}

bool ListLocalFolder(const std::string& Path, std::string& Page) {
    try {
        QString path = GbkToWide(LocalPathOf(Path));
        // Backslashes become slashes so "C:\a\b" splits at its last part like "C:/a/b".
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));

        // With no slash lastIndexOf gives -1, so the whole path is the name part.
        const int slash = int(path.lastIndexOf(QLatin1Char('/')));
        const QString namePart = path.mid(slash + 1);
        if (!namePart.isEmpty() && !namePart.contains(QLatin1Char('?')) && !namePart.contains(QLatin1Char('*'))) {
            QFileInfo fi(path);
            if (fi.isFile()) {
                QFile f(path);
                // An unreadable file fails with Page untouched.
                if (!f.open(QIODevice::ReadOnly)) return false;
                const QByteArray bytes = f.readAll();
                // The file's bytes are returned exactly, without the cleaning a fetched page gets.
                Page.assign(bytes.constData(), size_t(bytes.size()));
                return true;
            }
            // A name that does not exist also becomes a folder; that folder does not exist either,
            // so the listing is empty and the call returns false.
            path += QLatin1Char('/');
        }
        const int cut = int(path.lastIndexOf(QLatin1Char('/')));
        const QString folder = path.left(cut + 1);
        QString mask = path.mid(cut + 1);
        if (mask.isEmpty()) mask = QStringLiteral("*");

        // A path without any slash lists the current directory.
        QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
        const QFileInfoList entries =
            dir.exists() ? dir.entryInfoList(QStringList{mask},
                                             QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot,
                                             QDir::Name | QDir::IgnoreCase)
                         : QFileInfoList{};
        // Cleared before the empty check, so nothing matching leaves Page empty.
        Page.clear();
        if (entries.isEmpty()) return false;

        QString out;
        int n = 0;
        for (const QFileInfo& fi : entries) {
            ++n;
            // Each entry is numbered from 1 and written as CR LF lines: type, Name, Path (folder
            // as typed plus name), Size for files only, Time, then a blank line.
            out += QString::number(n) + QStringLiteral(".\r\n");
            out += fi.isDir() ? QStringLiteral("[Dir]\r\n") : QStringLiteral("[File]\r\n");
            out += QStringLiteral("Name:  ") + fi.fileName() + QStringLiteral("\r\n");
            out += QStringLiteral("Path:  ") + folder + fi.fileName() + QStringLiteral("\r\n");
            if (!fi.isDir()) out += QStringLiteral("Size:  ") + QString::number(fi.size()) + QStringLiteral("\r\n");
            out += QStringLiteral("Time:  ") + fi.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                   QStringLiteral("\r\n\r\n");
        }
        // The listing is built as wide text and converted to system code page bytes once at the
        // end.
        Page = WideToGbk(out);
        return true;
    } catch (...) {
        // Any exception gives false; Page may already have been cleared by then.
        return false;
    }
}

}  // namespace mk
