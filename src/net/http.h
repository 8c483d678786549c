#pragma once
// Page requests over libcurl, the process-wide list of active clients, the wait
// brackets and the request event handlers.
//
// All of it runs on the GUI thread. A request is a blocking call that keeps the Qt
// event loop running while it waits: one process-wide curl multi handle carries every
// transfer, so a request started from inside another request's wait (a timer slot, a
// button) keeps the outer transfer moving too. Curl callbacks only record data and
// events; the recorded events are handed to the event handlers below by the pumping
// loop, outside curl.
//
// Byte texts (std::string) are system code page bytes; they also carry raw reply bytes.
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mk {

// ---------------------------------------------------------------------------------
// Wait brackets. Every blocking request or worker job runs between BeginWait and
// EndWait; while any of them is open, Waiting is set and the one-second timer starts
// no new step. Nested brackets count depth: an inner EndWait closes only its own
// bracket. WatchdogSecs is reset by both; TimedOut is cleared when the outermost
// bracket opens and when it closes (an inner request never clears a time-out that
// the outer one still has to see).
extern bool Waiting;
void BeginWait();
void EndWait();
int WaitDepth();

// ---------------------------------------------------------------------------------
// Where request events show up: the main window's progress bar (0-100) and status
// text. The window installs an adapter; without one the events only keep the watchdog.
class RequestEventSink {
public:
    virtual ~RequestEventSink() = default;
    virtual void SetProgress(int percent) = 0;
    virtual int Progress() const = 0;
    virtual void SetStatus(const QString& text) = 0;
};
void SetRequestEventSink(RequestEventSink* sink);  // nullptr removes it
RequestEventSink* RequestEvents();

// ---------------------------------------------------------------------------------
// Proxy of one client. Kind None means "no proxy at all": environment proxy
// variables never apply.
struct ProxyConfig {
    enum class Kind { None, Http, Socks5 };
    Kind kind = Kind::None;
    std::string host;
    int port = 0;
    std::string user;      // empty: no authentication
    std::string password;

    // The proxy address for the transfer library ("" for none); a scheme typed in front
    // of the host and trailing slashes are dropped.
    std::string Address() const;
};

// Time bounds of a request besides its inactivity limit (TimeoutSecs): a deadline for
// the whole request, relocations included, a floor under its transfer rate, and a bound
// on setting up each connection. A request past its deadline, or below its floor, ends
// as a stalled one does (Outcome TimedOut). A server that sends a byte now and then
// keeps the inactivity limit and the watchdog quiet; these bounds still end it.
//
// The floor is judged over a sliding span: once the request has run floorSpanSecs, every
// span of that length must have brought floorBytesPerSec * floorSpanSecs body bytes. The
// clock and the bytes are those of the whole request (every relocation, every connection
// set-up) and, through the ledger, of every client that carries the same pace: the
// clients of one RequestPaceScope, or the copies of one pace given to several attempts.
// A pause followed by a burst passes as long as each span holds enough.
class PaceLedger;
struct RequestPace {
    int64_t deadlineMs = 0;        // SteadyMs() value by which the request ends; 0: none
    int64_t floorBytesPerSec = 0;  // 0: no floor
    int floorSpanSecs = 0;         // 0: no floor
    int connectSecs = 0;           // each connection (name lookup, TCP, TLS handshake) is
                                   // set up within this; 0: only TimeoutSecs bounds it
    std::shared_ptr<PaceLedger> ledger;  // shared record of the floor; none: each run of a
                                         // client keeps its own

    bool HasFloor() const { return floorBytesPerSec > 0 && floorSpanSecs > 0; }
    // The same bounds with a ledger of their own, starting now, that every copy shares.
    RequestPace Shared() const;
    // True when the deadline has passed or the shared ledger is below the floor now: a
    // further attempt under this pace would end at once.
    bool Spent() const;
};

// What the clients of one pace have received over time: the record the floor is judged on.
class PaceLedger {
public:
    PaceLedger(int64_t startMs, int64_t floorBytesPerSec, int floorSpanSecs);
    void Add(int64_t nowMs, int64_t bytes);
    // The span before nowMs (once one has passed since the start) brought fewer bytes than
    // the floor asks.
    bool BelowFloor(int64_t nowMs);

private:
    int64_t startMs_;
    int64_t floor_;
    int64_t spanMs_;
    int64_t total_ = 0;
    std::deque<std::pair<int64_t, int64_t>> marks_;  // (time, total bytes by then), oldest first
};
// Milliseconds of a monotonic clock (deadlines of RequestPace).
int64_t SteadyMs();

// The pace every client created while the scope is open starts with (a request routine
// that builds its clients inside, such as a download, is bounded by it this way). A pace
// with a floor and no ledger gets one here, so all those clients share one floor. Scopes
// nest; closing one brings the outer pace back. Clients created outside any scope start
// without bounds.
class RequestPaceScope {
public:
    explicit RequestPaceScope(const RequestPace& pace);
    ~RequestPaceScope();
    RequestPaceScope(const RequestPaceScope&) = delete;
    RequestPaceScope& operator=(const RequestPaceScope&) = delete;

private:
    RequestPace outer_;
};

enum class HttpState {
    Ready, NotConnected, Connected, DnsLookup, DnsLookupDone, WaitingHeader,
    WaitingBody, BodyReceived, WaitingProxyConnection, Closing, Aborting
};

// How a client's run ended.
enum class HttpOutcome {
    NotRun,
    Done,                 // a complete reply arrived (any status code)
    Aborted,              // Abort(): stop, watchdog or test window
    TimedOut,             // nothing received for TimeoutSecs, or Pace ended it
    Failed,               // connection, TLS or protocol failure
    TooManyRelocations,   // more than LocationChangeMaxCount relocations
    RelocationRefused,    // relocation to a scheme other than http/https (Location holds it)
    TooLarge,             // the body passed MaxBodyBytes; the transfer was ended there
};

class HttpClient;

// A hook of a client; the default hooks are the shared handlers further below.
using HttpEvent = std::function<void(HttpClient&)>;
using HttpDataEvent = std::function<void(HttpClient&, int64_t length)>;

// One HTTP client. Fill in the request fields, call Get or Post; the call pumps
// events until the reply is complete, the client is aborted or times out.
// Relocations (301, 302, 303, 307, 308 with a Location) are followed by the client
// itself, up to LocationChangeMaxCount, to http and https only.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Request.
    std::string Url;             // request address
    std::string Reference;       // Referer header (empty: none)
    std::string Agent;           // User-Agent
    std::string AcceptLanguage;
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    std::string Cookie;          // sent only to the host of Url, never across hosts
    std::string ContentType = "application/x-www-form-urlencoded";  // of a POST body
    std::vector<std::string> ExtraHeaders;  // "Name: value" lines
    bool NoCache = true;         // "Pragma: no-cache"
    bool ContentCoding = false;  // ask for gzip/deflate; Body and OnBodyBytes get the bytes
                                 // as sent (GunzipBytes/InflateBytes undo the coding)
    bool Tls = false;            // created as the TLS client (https or forced)
    int TimeoutSecs = 0;         // inactivity limit; 0 = none
    int LocationChangeMaxCount = 15;
    ProxyConfig Proxy;
    bool KeepBody = true;        // false: received bytes go only to OnDocData
    int64_t MaxBodyBytes = 0;    // body bytes one reply may bring as received (before any
                                 // content decoding); past it the transfer ends at once
                                 // with Outcome TooLarge. 0: no limit
    RequestPace Pace;            // deadline and rate floor; starts as the open
                                 // RequestPaceScope says

    // Events. Defaults: the shared handlers IcsHttp* below.
    HttpEvent OnDocBegin, OnDocEnd, OnHeaderBegin, OnHeaderEnd, OnLocationChange,
        OnRequestDone, OnSendBegin, OnSendEnd, OnStateChange;
    HttpDataEvent OnDocData, OnHeaderData, OnSendData;
    // Raw body bytes as they are received (before any content decoding); called from
    // the pumping loop, never from inside curl.
    std::function<void(HttpClient&, const char* data, size_t length)> OnBodyBytes;

    // Run the request (blocking, pumping). True when a complete reply arrived,
    // whatever its status code; Outcome tells the rest. A Post goes out once: on a
    // connection of its own, closed after it; a connection lost under it is a failure,
    // never a second send. Get and Head reuse connections.
    bool Get();
    bool Post(const std::string& data);
    bool Head();

    // Ends the transfer in progress (from an event handler, a slot or the watchdog).
    // Safe to call at any time; the run returns with Outcome Aborted.
    void Abort();
    bool AbortRequested() const { return abortRequested_; }

    // Reply (of the last hop unless said otherwise).
    HttpOutcome Outcome = HttpOutcome::NotRun;
    std::string ErrorText;       // curl's message for Failed
    int StatusCode = 0;
    std::string ReasonPhrase;
    std::string Location;        // current address: the request, then each relocation target
    std::string RcvdHeader;      // raw header lines of the last reply, CR LF separated
    std::string Body;            // raw body bytes (content coding not yet undone)
    int64_t ContentLength = -1;  // -1: not announced
    int64_t RcvdCount = 0;       // body bytes of the last hop
    int64_t SentCount = 0;
    int64_t SendSize = -1;       // size of the body being sent; -1 without one
    int RelocationCount = 0;
    HttpState State = HttpState::NotConnected;

    // First value of a reply header (name compared ignoring case), "" when absent.
    std::string HeaderValue(const std::string& name) const;
    // The last reply is a relocation (301, 302, 303, 307 or 308) that names a Location.
    bool IsRelocation() const;

    struct Private;

private:
    bool run(int method, const std::string* data);
    Private* d_;
    bool abortRequested_ = false;
};

// An extra certificate authority (a PEM file) that every HTTPS client trusts besides
// the system store; "" trusts the system store only. It starts as the environment
// variable MK_TEST_EXTRA_CA (a test aid read the same way by MK and gorvi), empty when
// that is not set. Meant for tests with their own authority; it never relaxes
// verification. A file that cannot be read fails the TLS requests instead of being
// skipped.
void SetExtraCaFile(const std::string& path);
const std::string& ExtraCaFile();

// Clients in progress, oldest first. Each request adds its client when it starts and
// removes it when it ends; the list never owns them.
extern std::vector<HttpClient*> HttpClients;
// Aborts every client of HttpClients, newest first. Removes nothing.
void AbortHttpClients();

// Proxy set-up of a client from the settings (isproxy 0 none, 1 HTTP, 2/3 SOCKS 5).
// Without useProxy, or with no proxy configured, the client gets no proxy.
void SetHttpProxy(HttpClient& client, bool useProxy);
// The proxy the settings describe (None when isproxy is 0 or unknown).
ProxyConfig SettingsProxy();

// ---------------------------------------------------------------------------------
// Shared request event handlers: progress, status text, watchdog reset, abort while
// StopRequest or TimedOut is set. Every client of the program is wired to these.
void IcsHttpDocBegin(HttpClient& c);
void IcsHttpDocData(HttpClient& c, int64_t length);
void IcsHttpDocEnd(HttpClient& c);
void IcsHttpHeaderBegin(HttpClient& c);
void IcsHttpHeaderData(HttpClient& c, int64_t length);
void IcsHttpLocationChange(HttpClient& c);
void IcsHttpRequestDone(HttpClient& c);
void IcsHttpSendBegin(HttpClient& c);
void IcsHttpSendData(HttpClient& c, int64_t length);
void IcsHttpSendEnd(HttpClient& c);
void IcsHttpStateChange(HttpClient& c);
QString HttpStateText(HttpState state);  // "" leaves the status unchanged

// FTP client events (the FTP download client reports through these as well).
enum class FtpState {
    NotConnected, Ready, InternalReady, DnsLookup, Connected, Abort, InternalAbort,
    WaitingBanner, WaitingResponse, PasvReady
};
void IcsFtpStateChange(FtpState state);
QString FtpStateText(FtpState state);
// count: bytes so far; sets abortFlag while StopRequest or TimedOut is set.
void IcsFtpProgress64(int64_t count, bool& abortFlag);

// ---------------------------------------------------------------------------------
// Lower level: one curl easy handle run on the shared multi handle, for transfers
// that are not HTTP pages (FTP). The caller prepares the handle (its callbacks must
// only record and call Touch()); RunCurlJob pumps events until the transfer ends,
// abortRequested is set (by anyone, any time) or nothing happened for
// inactivitySecs. onPump runs after every curl step outside curl callbacks: the
// place to hand recorded events to handlers.
struct CurlJob {
    void* easy = nullptr;           // CURL*
    int inactivitySecs = 0;         // 0: no inactivity limit
    bool abortRequested = false;
    std::function<void()> onPump;
    // Results.
    bool done = false;
    bool timedOut = false;
    bool aborted = false;
    int curlCode = 0;               // CURLcode when the transfer ended by itself
    void Touch();                   // mark activity (callable from curl callbacks)
    int64_t lastActivityMs = 0;
    // Besides the inactivity limit: asked after every step, true ends the transfer as
    // timed out (a rate floor). Runs outside curl callbacks.
    std::function<bool()> tooSlow;
};
void RunCurlJob(CurlJob& job);
// Transfers on the shared multi handle right now (for checks and diagnostics).
size_t CurlJobsRunning();

// ---------------------------------------------------------------------------------
// Page requests. They return true when the reply body is not blank after trimming
// and the reply arrived complete (a reply cut off by a stop, the watchdog, the
// inactivity limit or a lost connection gives false). Page gets the body bytes,
// gzip undone where the reply says so, NUL bytes removed and C2 A0 made a blank.
// A body is held in memory, so it may bring at most the settings' unpacklimit bytes as
// received and unpack to no more than that either: past it the transfer ends at once,
// the request fails and the work log says so.
//
// allowLocal: the address was typed by the user (a rule's own address), so a local
// path or file:// address may be listed or read through ListLocalFolder; addresses
// taken from pages never are.
bool GetPage(std::string& Url, const std::string& Referer, const std::string& Cookie,
             std::string& Page, bool UrlEncode, bool ContentCoding, bool UseCache,
             bool ForceSsl, int EncodeMode, bool allowLocal = false);

bool PostPage(const QString& Url, const QString& Referer, const QString& Cookie,
              const std::string& PostData, std::string& Page, bool UrlEncode, bool NoProxy,
              bool UseCache, bool ForceSsl, int EncodeMode);

bool PostUrlQuery(std::string& Url, const QString& Referer, const QString& Cookie,
                  const std::string& ExtraData, std::string& Page, bool UrlEncode,
                  bool UseCache, bool ContentCoding, bool NoProxy, bool ForceSsl,
                  int EncodeMode, bool allowLocal = false);

bool HttpGetPage(std::string& Url, const std::string& Referer, const std::string& Cookie,
                 std::string& Page, bool UrlEncode, bool ContentCoding, bool UseCache,
                 int EncodeMode);
// Served, when given, gets the reply body as the server sent it (content coding undone,
// nothing cleaned), the bytes a detached signature covers; empty unless the request
// succeeded. Limit, when above 0, replaces the settings' limit on the bytes the body may
// bring and unpack to (a small file has a small limit of its own). Outcome, when given,
// gets how the request ended (TimedOut or Failed: the server did not answer in time, or
// not at all; NotRun when a stop kept it from starting).
bool HttpsGetPage(std::string& Url, const std::string& Referer, const std::string& Cookie,
                  std::string& Page, bool UrlEncode, bool ContentCoding, bool UseCache,
                  int EncodeMode, std::string* Served = nullptr, int64_t Limit = 0,
                  HttpOutcome* Outcome = nullptr);
bool HttpPostPage(int& StatusCode, const QString& Url, const QString& Referer,
                  const QString& Cookie, const std::string& PostData, std::string& Page,
                  bool UrlEncode, bool NoProxy, bool UseCache, bool ContentCoding,
                  int EncodeMode);
bool HttpsPostPage(int& StatusCode, const QString& Url, const QString& Referer,
                   const QString& Cookie, const std::string& PostData, std::string& Page,
                   bool UrlEncode, bool NoProxy, bool UseCache, bool ContentCoding,
                   int EncodeMode);

// True for the addresses that name a local file or folder: a drive-letter path
// ("C:/..." or "C:\..."), an absolute path ("/...") or a file:// address.
bool IsLocalAddress(const std::string& url);
// The path of this machine that a typed local address names: a leading "file://" (and a
// "localhost" right after it, before its "/") taken off, ASCII letters without case; any
// other address as it stands.
std::string LocalPathOf(const std::string& url);

// Reads a local file into Page, or lists the matching entries of a folder or mask
// as numbered [File]/[Dir] blocks. Nothing matching clears Page and returns false.
bool ListLocalFolder(const std::string& Path, std::string& Page);

// Completes a referer against the page address: empty -> the page address; "/x" ->
// site root + "/x"; without a scheme -> base folder of the page + referer.
std::string CompleteReferer(const std::string& url, const std::string& referer);

// Fills a client with the settings every request shares (user agent, language, read
// timeout, relocation limit) and the caller's address, referer, cookie and options.
void SetupHttpClient(HttpClient& c, const std::string& url, const std::string& referer,
                     const std::string& cookie, bool useCache, bool contentCoding, bool tls);

// Undoes gzip (or zlib/raw deflate) coding; every member of a gzip body is read, bytes
// after the last one are ignored. false on a damaged stream. UnpackBody stops with
// TooLarge before the result would pass limit bytes (limit 0: none); out is only set on Ok.
enum class InflateResult { Ok, Damaged, TooLarge };
InflateResult UnpackBody(const std::string& in, std::string& out, bool gzip, int64_t limit);
bool GunzipBytes(const std::string& in, std::string& out);
bool InflateBytes(const std::string& in, std::string& out);

// An address with any password replaced by "***", for log lines.
std::string MaskUrlPassword(const std::string& url);

}  // namespace mk
