// The updater's page request and file download, with its own client list, watchdog
// and cancel flag, over the project's HTTP client.
#include "updater/upd_http.h"

#include "net/http.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/texthelpers.h"
#include "updater/update_pace.h"
#include "updater/update_trust.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace mk {

int UpdMode = 3;
int64_t UpdPid = 0;
QString UpdMainPath;
QString UpdMainParams;
QString UpdEdition;
bool UpdCancelled = false;
bool UpdTimedOut = false;
int UpdWatchdog = 0;
int UpdWatchdogLimit = 120;
std::vector<HttpClient*> UpdClients;
std::function<void(int)> UpdSetProgress;
std::function<int()> UpdProgress;

namespace {

// Clamps before handing the value on, so 130 shows as 100 and -5 as 0; without a UpdSetProgress
// sink the call does nothing.
void setProgress(int p) {
    if (UpdSetProgress) UpdSetProgress(std::clamp(p, 0, 100));
}
// Without a UpdProgress reader the current value counts as 0, so a step on an unknown total starts
// again from 1.
int progress() { return UpdProgress ? UpdProgress() : 0; }

// Runs before and after each request; otherwise a timeout left from one request would make
// mustAbort abort the next at its first event.
void resetWatchdog() {
    UpdWatchdog = 0;
    UpdTimedOut = false;
}

bool mustAbort() { return UpdTimedOut || UpdCancelled; }

// A data event: the watchdog starts again; a request that has to stop is aborted;
// otherwise the bar shows done of total, or moves one step when the total is unknown.
void progressEvent(HttpClient& c, int64_t n, int64_t done, int64_t total) {
    // Any data event counts as activity, even one that is about to abort.
    UpdWatchdog = 0;
    if (mustAbort()) {
        c.Abort();
        return;
    }
    if (n <= 0) return;
    // With a known total, 3000 of 12000 shows 25; with no total, or more done than announced, each
    // event moves the bar one step and setProgress stops it at 100.
    if (total > 0 && total >= done)
        setProgress(int(done * 100 / total));
    else
        setProgress(progress() + 1);
}

// The event handlers every updater client carries.
void wireHandlers(HttpClient& c) {
    // The bar restarts at 0 at the start of the document, the headers and the upload, and again
    // when the upload ends.
    auto toZero = [](HttpClient&) { setProgress(0); };
    c.OnDocBegin = toZero;
    c.OnHeaderBegin = toZero;
    c.OnSendBegin = toZero;
    c.OnSendEnd = toZero;
    // Clears any earlier document-end handler, so none runs.
    c.OnDocEnd = nullptr;
    c.OnDocData = [](HttpClient& cl, int64_t n) { progressEvent(cl, n, cl.RcvdCount, cl.ContentLength); };
    // Header bytes only count as activity and check for abort; they never move the bar.
    c.OnHeaderData = [](HttpClient& cl, int64_t) {
        UpdWatchdog = 0;
        if (mustAbort()) cl.Abort();
    };
    c.OnSendData = [](HttpClient& cl, int64_t n) { progressEvent(cl, n, cl.SentCount, cl.SendSize); };
    // Each relocation starts the bar again at 0, unless the request must stop.
    c.OnLocationChange = [](HttpClient& cl) {
        if (mustAbort())
            cl.Abort();
        else
            setProgress(0);
    };
    c.OnRequestDone = [](HttpClient&) { UpdWatchdog = 0; };
    c.OnStateChange = [](HttpClient&) { UpdWatchdog = 0; };
}

// Registers a client in UpdClients for the life of one request.
class UpdClientScope {
public:
    // Each request declares its scope right after its client, so the scope is destroyed first and
    // UpdClients never holds a pointer to a destroyed client.
    explicit UpdClientScope(HttpClient& c) : c_(c) { UpdClients.push_back(&c); }
    ~UpdClientScope() {
        // Searches from the back, where the newest entry sits, and removes one entry only;
        // std::next(it).base() is the forward iterator to that same element.
        for (auto it = UpdClients.rbegin(); it != UpdClients.rend(); ++it) {
            if (*it == &c_) {
                UpdClients.erase(std::next(it).base());
                break;
            }
        }
    }

private:
    HttpClient& c_;
};

// Sets the fixed request settings: no agent or language header, TLS, a 120 s timeout, up to 15
// relocations and the default proxy. wireHandlers runs last, so any handler a caller wants to
// replace must be set after this call.
void setupClient(HttpClient& c, const std::string& url, const std::string& referer, const std::string& cookie,
                 bool useCache, bool contentCoding) {
    c.Url = url;
    c.Reference = referer;
    c.Agent.clear();
    c.AcceptLanguage.clear();
    c.Cookie = cookie;
    c.NoCache = !useCache;
    c.ContentCoding = contentCoding;
    c.Tls = true;
    c.TimeoutSecs = 120;
    c.LocationChangeMaxCount = 15;
    c.Proxy = ProxyConfig{};
    wireHandlers(c);
}

// Address and referer as the request sends them.
void prepareAddresses(const QString& address, const QString& referer, bool urlEncode, std::string& url,
                      std::string& ref) {
    url = NormalizeUrl(WideToGbk(TrimW(address)));
    // An empty referer makes the address its own referer; otherwise the referer is completed
    // against the address before both are normalized.
    ref = referer.isEmpty() ? url : CompleteReferer(url, WideToGbk(referer));
    ref = NormalizeUrl(ref);
    if (urlEncode) {
        url = EncodeUrl(url, 1);
        ref = EncodeUrl(ref, 1);
    }
}

// The body with its content coding undone, never unpacking past kUpdateTextLimit
// (false then). A coding that cannot be undone leaves the body as it came.
bool undoCoding(const HttpClient& c, std::string& out) {
    // The header is matched in lower case. gzip is tried before deflate, and a damaged unpack
    // falls through to the next coding and then to the raw body.
    const std::string coding = AsciiLowerA(c.HeaderValue("Content-Encoding"));
    for (const bool gzip : {true, false}) {
        if (coding.find(gzip ? "gzip" : "deflate") == std::string::npos) continue;
        switch (UnpackBody(c.Body, out, gzip, kUpdateTextLimit)) {
        case InflateResult::Ok: return true;
        // An unpacked size past kUpdateTextLimit fails the whole request rather than falling back
        // to the packed bytes.
        case InflateResult::TooLarge: return false;
        case InflateResult::Damaged: break;
        }
    }
    out = c.Body;
    return true;
}

}  // namespace

void AbortUpdClients() {
    for (auto it = UpdClients.rbegin(); it != UpdClients.rend(); ++it) (*it)->Abort();
}

void UpdWatchdogTick() {
    // Once fired, the count stays put until resetWatchdog clears UpdTimedOut.
    if (UpdTimedOut) return;
    ++UpdWatchdog;
    if (UpdWatchdog >= UpdWatchdogLimit) {
        UpdTimedOut = true;
        UpdWatchdog = 0;
        AbortUpdClients();
    }
}

QString FileNameFromUrl(const QString& address) {
    const QString s = TrimW(address);
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {};
    QString name = s.mid(slash + 1);
    const qsizetype q = name.indexOf(QLatin1Char('?'));
    if (q >= 0) name.truncate(q);
    return name;
}

bool UpdGetPage(QString& address, const QString& referer, const QString& cookie, bool useCache,
                bool contentCoding, bool urlEncode, std::string& page, std::string* rawBody, const RequestPace* pace,
                HttpOutcome* outcome) {
    // Outputs are cleared first, so every false return leaves page empty and outcome at least
    // NotRun.
    page.clear();
    if (rawBody) rawBody->clear();
    if (outcome) *outcome = HttpOutcome::NotRun;
    if (UpdCancelled) return false;
    std::string url, ref;
    prepareAddresses(address, referer, urlEncode, url, ref);
    if (!IsHttpsAddress(GbkToWide(url))) return false;

    HttpClient c;
    UpdClientScope scope(c);
    resetWatchdog();
    setupClient(c, url, ref, WideToGbk(cookie), useCache, contentCoding);
    c.MaxBodyBytes = kUpdateTextLimit;
    c.Pace = pace ? *pace : UpdateTextPace();
    bool ok = c.Get() && !UpdTimedOut && !UpdCancelled;
    // An abort while the watchdog has fired is reported as TimedOut; an abort after a cancel stays
    // Aborted.
    if (outcome) *outcome = UpdTimedOut && c.Outcome == HttpOutcome::Aborted ? HttpOutcome::TimedOut : c.Outcome;
    if (ok && (c.StatusCode < 200 || c.StatusCode > 299)) ok = false;
    // The final address after relocations must be HTTPS as well, not only the one asked for.
    if (ok && !IsHttpsAddress(GbkToWide(c.Location))) ok = false;
    std::string body;
    if (ok) ok = undoCoding(c, body);
    if (ok) {
        if (rawBody) *rawBody = body;
        // A blank body leaves page empty while rawBody is still filled; the return below then
        // gives false.
        if (!TrimA(body).empty()) page = CleanPageText(body);
        // address is updated only when the request succeeded.
        address = GbkToWide(c.Location);
    }
    resetWatchdog();
    return ok && !TrimA(page).empty();
}

int UpdGetFile(QString& address, const QString& referer, const QString& folder, QString& fileName,
               bool contentCoding, bool useCache, bool urlEncode, const QString& cookie, int64_t maxBytes) {
    if (UpdCancelled) return kUpdFileFailed;
    std::string url, ref;
    prepareAddresses(address, referer, urlEncode, url, ref);
    if (!IsHttpsAddress(GbkToWide(url))) return kUpdFileFailed;

    // Two phases: a probe that stops at the final reply's headers to learn the final address and
    // file name, then the transfer from that address.
    int result = kUpdFileFailed;
    const RequestPace pace = UpdateDownloadPace();
    {
        HttpClient probe;
        UpdClientScope scope(probe);
        resetWatchdog();
        setupClient(probe, url, ref, WideToGbk(cookie), useCache, contentCoding);
        probe.KeepBody = false;
        probe.Pace = pace;
        bool headersReceived = false;
        // A proposed name is kept; a name is derived only when none was given.
        std::string name = WideToGbk(fileName);
        probe.OnHeaderEnd = [&](HttpClient& cl) {
            // Headers of relocation replies are skipped; only the final reply counts.
            if (cl.IsRelocation()) return;
            if (name.empty()) {
                name = DispositionFileName(cl.RcvdHeader);
                if (name.empty()) name = SafeFileName(WideToGbk(FileNameFromUrl(GbkToWide(cl.Location))));
                // A derived name without a dot, such as "download", gets an extension from the
                // address or, failing that, from the content type.
                if (!name.empty() && name.find('.') == std::string::npos) {
                    std::string ext = UrlFileExt(cl.Location);
                    if (ext.empty()) ext = ContentTypeExt(cl.RcvdHeader);
                    name += ext;
                }
            }
            headersReceived = cl.StatusCode >= 200 && cl.StatusCode <= 299;
            // Aborting here stops the probe before any body arrives. Its Get result is ignored
            // below, and success comes from headersReceived.
            cl.Abort();
        };
        probe.Get();
        const std::string finalUrl = probe.Location;
        if (probe.Outcome == HttpOutcome::RelocationRefused && StartsWithNoCaseW(GbkToWide(finalUrl), u"ftp://")) {
            address = GbkToWide(finalUrl);
            resetWatchdog();
            return kUpdFileToFtp;
        }
        if (!headersReceived || UpdCancelled || UpdTimedOut || !IsHttpsAddress(GbkToWide(finalUrl))) {
            resetWatchdog();
            return kUpdFileFailed;
        }
        // SafeFileName applies to a proposed name too, and an empty result fails.
        name = SafeFileName(name);
        if (name.empty()) {
            resetWatchdog();
            return kUpdFileFailed;
        }
        fileName = GbkToWide(name);
        // The transfer goes straight to the final address, so it makes no relocation hop unless
        // the server relocates again; the referer stays the original one.
        url = finalUrl;
    }

    const QString target = QDir(folder).filePath(fileName);
    const QString tmp = target + QStringLiteral("._tmp");
    {
        QFile out(tmp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return kUpdFileFailed;
        HttpClient c;
        UpdClientScope scope(c);
        resetWatchdog();
        // The transfer always runs with content coding off; the caller's contentCoding applies
        // only to the probe.
        setupClient(c, url, ref, WideToGbk(cookie), useCache, false);
        c.KeepBody = false;
        c.MaxBodyBytes = maxBytes;
        c.Pace = pace;
        bool writeFailed = false;
        // This replaces wireHandlers' OnHeaderBegin, which only reset the bar, so it has to follow
        // setupClient.
        c.OnHeaderBegin = [&](HttpClient&) {
            // A new reply (after a relocation) starts the file again.
            setProgress(0);
            out.resize(0);
            out.seek(0);
        };
        // A short write is only recorded, and the transfer runs on; the flag fails the result once
        // Get returns.
        c.OnBodyBytes = [&](HttpClient&, const char* data, size_t n) {
            if (out.write(data, qint64(n)) != qint64(n)) writeFailed = true;
        };
        const bool ok = c.Get() && !writeFailed && !UpdTimedOut && !UpdCancelled && c.StatusCode >= 200 &&
                        c.StatusCode <= 299 && IsHttpsAddress(GbkToWide(c.Location));
        // The file is closed before it is renamed or copied.
        out.close();
        result = ok ? kUpdFileDone : kUpdFileFailed;
    }
    if (result == kUpdFileDone) {
        // If the rename fails, the target is removed and the temporary file is copied in its
        // place; a failed copy fails the download.
        if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(target);
            if (!QFile::copy(tmp, target)) result = kUpdFileFailed;
        }
    }
    // The temporary file is removed in every case; after a successful rename it no longer exists
    // and this does nothing.
    QFile::remove(tmp);
    resetWatchdog();
    return result;
}

}  // namespace mk
