// HTTP clients on the shared curl multi handle, the pumping driver, the wait brackets
// and the shared request event handlers.
#include "net/http.h"

#include "platform/text.h"

#include "common/log_sink.h"
#include "common/settings.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <memory>

namespace mk {

// ---------------------------------------------------------------------------------
// Wait brackets

bool Waiting = false;
static int g_waitDepth = 0;

void BeginWait() {
    if (g_waitDepth == 0) TimedOut = false;
    ++g_waitDepth;
    Waiting = true;
    WatchdogSecs = 0;
}

void EndWait() {
    if (g_waitDepth > 0) --g_waitDepth;
    Waiting = g_waitDepth > 0;
    WatchdogSecs = 0;
    if (g_waitDepth == 0) TimedOut = false;
}

int WaitDepth() { return g_waitDepth; }

// ---------------------------------------------------------------------------------
// Event sink

static RequestEventSink* g_sink = nullptr;

void SetRequestEventSink(RequestEventSink* sink) { g_sink = sink; }
RequestEventSink* RequestEvents() { return g_sink; }

static void sinkProgress(int p) {
    if (g_sink) g_sink->SetProgress(std::clamp(p, 0, 100));
}
static int sinkCurrentProgress() { return g_sink ? g_sink->Progress() : 0; }
static void sinkStatus(const QString& s) {
    if (g_sink) g_sink->SetStatus(s);
}

static bool stopped() { return TimedOut || StopRequest; }

// ---------------------------------------------------------------------------------
// Shared handlers

void IcsHttpDocBegin(HttpClient&) { sinkProgress(0); }
void IcsHttpHeaderBegin(HttpClient&) { sinkProgress(0); }
void IcsHttpDocEnd(HttpClient&) {}

void IcsHttpDocData(HttpClient& c, int64_t length) {
    if (stopped()) {
        c.Abort();
        return;
    }
    WatchdogSecs = 0;
    if (length <= 0) return;
    if (c.ContentLength > 0 && c.ContentLength >= c.RcvdCount)
        sinkProgress(int(c.RcvdCount * 100 / c.ContentLength));
    else
        sinkProgress(sinkCurrentProgress() + 1);
}

void IcsHttpHeaderData(HttpClient& c, int64_t) {
    if (stopped()) {
        c.Abort();
        return;
    }
    WatchdogSecs = 0;
}

void IcsHttpLocationChange(HttpClient& c) {
    if (stopped()) {
        sinkStatus(QStringLiteral("取消重定向"));
        c.Abort();
        return;
    }
    sinkProgress(0);
    sinkStatus(QStringLiteral("网址重定向"));
}

void IcsHttpRequestDone(HttpClient&) {
    sinkProgress(0);
    sinkStatus(QString());
}
void IcsHttpSendEnd(HttpClient& c) { IcsHttpRequestDone(c); }

void IcsHttpSendBegin(HttpClient&) {
    sinkProgress(0);
    sinkStatus(QStringLiteral("正在发送数据"));
}

void IcsHttpSendData(HttpClient& c, int64_t length) {
    if (stopped()) {
        c.Abort();
        return;
    }
    WatchdogSecs = 0;
    if (length <= 0) return;
    if (c.SendSize < 0)
        sinkProgress(sinkCurrentProgress() + 1);
    else if (c.SendSize > 0 && c.SentCount <= c.SendSize)
        sinkProgress(int(c.SentCount * 100 / c.SendSize));
}

QString HttpStateText(HttpState state) {
    switch (state) {
    case HttpState::Ready: return QStringLiteral("就绪");
    case HttpState::NotConnected: return QString();
    case HttpState::Connected: return QStringLiteral("连接成功");
    case HttpState::DnsLookup: return QStringLiteral("解析域名");
    case HttpState::DnsLookupDone: return QStringLiteral("解析域名完成");
    case HttpState::WaitingHeader: return QStringLiteral("等待响应");
    case HttpState::WaitingBody: return QStringLiteral("正在接收数据");
    case HttpState::BodyReceived: return QStringLiteral("接收数据完成");
    case HttpState::WaitingProxyConnection: return QStringLiteral("等待代理连接");
    case HttpState::Closing: return QStringLiteral("正在关闭连接");
    case HttpState::Aborting: return QStringLiteral("正在取消连接");
    }
    return QString();
}

void IcsHttpStateChange(HttpClient& c) {
    WatchdogSecs = 0;
    const QString text = HttpStateText(c.State);
    if (!text.isEmpty()) sinkStatus(text);
}

QString FtpStateText(FtpState state) {
    switch (state) {
    case FtpState::Ready: return QStringLiteral("就绪");
    case FtpState::DnsLookup: return QStringLiteral("解析域名");
    case FtpState::Connected: return QStringLiteral("连接成功");
    case FtpState::Abort: return QStringLiteral("取消当前操作");
    case FtpState::InternalAbort: return QStringLiteral("正在关闭连接");
    case FtpState::WaitingResponse: return QStringLiteral("等待响应");
    case FtpState::PasvReady: return QStringLiteral("PASV就绪");
    case FtpState::NotConnected:
    case FtpState::InternalReady:
    case FtpState::WaitingBanner: return QString();
    }
    return QString();
}

void IcsFtpStateChange(FtpState state) {
    WatchdogSecs = 0;
    const QString text = FtpStateText(state);
    if (!text.isEmpty()) sinkStatus(text);
}

void IcsFtpProgress64(int64_t count, bool& abortFlag) {
    if (stopped()) {
        abortFlag = true;
        return;
    }
    if (count > 0) sinkProgress(int(std::min<int64_t>(count, 100)));
}

// ---------------------------------------------------------------------------------
// The shared multi handle and its driver

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
static int64_t nowMs() { return SteadyMs(); }

void CurlJob::Touch() { lastActivityMs = nowMs(); }

// The pace new clients start with (the innermost open RequestPaceScope).
static RequestPace g_scopePace;

RequestPace RequestPace::Shared() const {
    RequestPace p = *this;
    p.ledger = HasFloor() ? std::make_shared<PaceLedger>(SteadyMs(), floorBytesPerSec, floorSpanSecs) : nullptr;
    return p;
}

bool RequestPace::Spent() const {
    const int64_t now = SteadyMs();
    if (deadlineMs > 0 && now >= deadlineMs) return true;
    return ledger && ledger->BelowFloor(now);
}

PaceLedger::PaceLedger(int64_t startMs, int64_t floorBytesPerSec, int floorSpanSecs)
    : startMs_(startMs), floor_(floorBytesPerSec), spanMs_(int64_t(floorSpanSecs) * 1000) {}

void PaceLedger::Add(int64_t nowMs, int64_t bytes) {
    if (bytes <= 0) return;
    total_ += bytes;
    // Marks closer than a tenth of a second together are one.
    if (!marks_.empty() && nowMs - marks_.back().first < 100)
        marks_.back().second = total_;
    else
        marks_.emplace_back(nowMs, total_);
}

bool PaceLedger::BelowFloor(int64_t nowMs) {
    if (floor_ <= 0 || spanMs_ <= 0 || nowMs - startMs_ < spanMs_) return false;
    const int64_t from = nowMs - spanMs_;
    // Only the newest mark at or before the span's start is needed: the total by then.
    while (marks_.size() >= 2 && marks_[1].first <= from) marks_.pop_front();
    const int64_t before = !marks_.empty() && marks_.front().first <= from ? marks_.front().second : 0;
    return (total_ - before) * 1000 < floor_ * spanMs_;
}

RequestPaceScope::RequestPaceScope(const RequestPace& pace) : outer_(g_scopePace) {
    g_scopePace = pace.HasFloor() && !pace.ledger ? pace.Shared() : pace;
}
RequestPaceScope::~RequestPaceScope() { g_scopePace = outer_; }

namespace {

struct Driver {
    CURLM* multi = nullptr;
    std::vector<CurlJob*> jobs;  // transfers on the multi handle
    bool stepping = false;

    Driver() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
    }
    // The multi handle lives as long as the process; cleaning it up at exit would race
    // with static destructors of other modules.
};

Driver& driver() {
    static Driver* d = new Driver;
    return *d;
}

void detach(Driver& d, CurlJob* job) {
    curl_multi_remove_handle(d.multi, static_cast<CURL*>(job->easy));
    job->done = true;
    d.jobs.erase(std::remove(d.jobs.begin(), d.jobs.end(), job), d.jobs.end());
}

// One round of work on the multi handle: let curl move every transfer, collect the
// finished ones, end the aborted and stalled ones, then hand recorded events to the
// handlers of every transfer still running.
void stepMulti() {
    Driver& d = driver();
    if (d.stepping) return;
    d.stepping = true;
    const std::vector<CurlJob*> before = d.jobs;
    int running = 0;
    curl_multi_perform(d.multi, &running);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(d.multi, &queued)) {
        if (m->msg != CURLMSG_DONE) continue;
        for (CurlJob* job : d.jobs) {
            if (job->easy == m->easy_handle) {
                job->curlCode = int(m->data.result);
                detach(d, job);
                break;
            }
        }
    }
    const int64_t now = nowMs();
    const std::vector<CurlJob*> snapshot = d.jobs;
    for (CurlJob* job : snapshot) {
        if (job->abortRequested) {
            job->aborted = true;
            detach(d, job);
        } else if ((job->inactivitySecs > 0 && now - job->lastActivityMs > int64_t(job->inactivitySecs) * 1000) ||
                   (job->tooSlow && job->tooSlow())) {
            job->timedOut = true;
            detach(d, job);
        }
    }
    d.stepping = false;
    // Every transfer that was on the handle at the start of this round, finished or
    // not, gets its events now; their owners' waits may be further up the stack.
    for (CurlJob* job : before) {
        if (job->onPump) job->onPump();
    }
}

}  // namespace

void RunCurlJob(CurlJob& job) {
    Driver& d = driver();
    job.done = job.timedOut = job.aborted = false;
    job.curlCode = 0;
    job.Touch();
    if (!d.multi || !job.easy ||
        curl_multi_add_handle(d.multi, static_cast<CURL*>(job.easy)) != CURLM_OK) {
        job.done = true;
        job.curlCode = int(CURLE_FAILED_INIT);
        if (job.onPump) job.onPump();
        return;
    }
    d.jobs.push_back(&job);
    // A handler that throws while we pump must not leave the transfer on the shared
    // handle: its owner is about to free the job and the easy handle.
    struct Unwind {
        Driver& d;
        CurlJob& job;
        ~Unwind() {
            if (job.done) return;
            job.aborted = true;
            detach(d, &job);
        }
    } unwind{d, job};
    while (!job.done) {
        stepMulti();
        if (job.done) break;
        // Keep the window, the timers and nested requests alive.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (job.done) break;
        if (job.abortRequested) continue;
        // Sleep until a socket is ready, at most a short interval so that Qt events
        // are seen promptly.
        int fds = 0;
        long curlWait = -1;
        curl_multi_timeout(d.multi, &curlWait);
        int waitMs = 10;
        if (curlWait >= 0 && curlWait < waitMs) waitMs = int(curlWait);
        if (waitMs > 0) curl_multi_poll(d.multi, nullptr, 0, waitMs, &fds);
    }
    if (job.onPump) job.onPump();
}

size_t CurlJobsRunning() { return driver().jobs.size(); }

// ---------------------------------------------------------------------------------
// HttpClient

std::vector<HttpClient*> HttpClients;

void AbortHttpClients() {
    // Newest first; aborting only raises flags, so the list does not change under us.
    for (auto it = HttpClients.rbegin(); it != HttpClients.rend(); ++it) {
        try {
            (*it)->Abort();
        } catch (...) {
        }
    }
}

namespace {

enum class Ev { State, HeaderBegin, HeaderData, HeaderEnd, DocBegin, DocData, SendBegin, SendData, SendEnd };

struct Event {
    Ev type;
    int64_t n = 0;
    std::string text;
    HttpState state = HttpState::NotConnected;
};


// Host of an absolute address, lower case ("" when it has none).
std::string hostOf(const std::string& url) {
    CURLU* u = curl_url();
    std::string host;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = AsciiLowerA(h);
        curl_free(h);
    }
    curl_url_cleanup(u);
    return host;
}

// Resolves a Location value against the address it came from; "" when it cannot.
std::string resolveLocation(const std::string& base, const std::string& location, std::string& scheme) {
    CURLU* u = curl_url();
    std::string out;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), flags) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), flags) == CURLUE_OK) {
        char* s = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s) out = s;
        curl_free(s);
        char* sc = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &sc, 0) == CURLUE_OK && sc) scheme = AsciiLowerA(sc);
        curl_free(sc);
    }
    curl_url_cleanup(u);
    return out;
}

// Test aid of both programs: MK_TEST_EXTRA_CA names an authority file (a local update
// server's, say) trusted besides the system store from the start. It only adds trust
// for that authority and never relaxes verification.
std::string g_extraCaFile = [] {
    const char* path = std::getenv("MK_TEST_EXTRA_CA");
    return std::string(path ? path : "");
}();

// Adds the certificates of a PEM file to the trust store curl has just set up from the
// system store for a new TLS connection. Nothing readable fails the connection.
CURLcode addExtraCa(CURL*, void* sslCtx, void* path) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    BIO* bio = BIO_new_file(static_cast<const std::string*>(path)->c_str(), "r");
    int added = 0;
    if (store && bio) {
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, cert) == 1) ++added;
            X509_free(cert);
        }
    }
    BIO_free(bio);
    ERR_clear_error();
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

void SetExtraCaFile(const std::string& path) { g_extraCaFile = path; }
const std::string& ExtraCaFile() { return g_extraCaFile; }

struct HttpClient::Private {
    HttpClient* self = nullptr;
    CurlJob job;
    std::deque<Event> events;
    std::string pendingBody;  // received bytes not yet handed on
    bool docBegun = false;
    bool headerOpen = false;
    bool sendBegun = false;
    bool sendEnded = false;
    bool connected = false;
    int interimStatus = 0;    // status of the header block being received
    int64_t received = 0;     // body bytes of the hop as received
    bool tooLarge = false;    // the hop's body passed MaxBodyBytes
    int64_t lastUp = 0;
    int64_t lastDown = 0;
    std::string extraCa;      // extra authority file of the hop in progress
    PaceLedger* ledger = nullptr;  // where the hop's body bytes count towards the floor
    char errbuf[CURL_ERROR_SIZE] = {0};

    void push(Ev t, int64_t n = 0, std::string text = {}) {
        if (t == Ev::DocData && !events.empty() && events.back().type == Ev::DocData) {
            events.back().n += n;
            return;
        }
        events.push_back(Event{t, n, std::move(text), HttpState::NotConnected});
    }
    void pushState(HttpState s) {
        Event e{Ev::State, 0, std::string(), s};
        events.push_back(std::move(e));
    }

    // The connection is up: record the states up to sending the request.
    void noteConnected() {
        connected = true;
        job.Touch();
        pushState(HttpState::DnsLookupDone);
        pushState(HttpState::Connected);
        if (self->SendSize >= 0) {
            sendBegun = true;
            push(Ev::SendBegin);
        } else {
            pushState(HttpState::WaitingHeader);
        }
    }

    static size_t onHeader(char* buf, size_t size, size_t n, void* ud) {
        auto* p = static_cast<Private*>(ud);
        const size_t len = size * n;
        if (p->self->abortRequested_) return 0;
        p->job.Touch();
        std::string line(buf, len);
        if (line.rfind("HTTP/", 0) == 0) {
            // Status line of a reply (an interim 1xx reply is followed by the real one).
            int code = 0;
            const size_t sp = line.find(' ');
            if (sp != std::string::npos) code = atoi(line.c_str() + sp + 1);
            p->interimStatus = code;
            if (!p->connected) p->noteConnected();
            if (code >= 200) {
                p->headerOpen = true;
                if (!p->sendEnded && p->sendBegun) {
                    p->sendEnded = true;
                    p->push(Ev::SendEnd);
                }
                p->push(Ev::HeaderBegin, 0, TrimA(line));
            }
            return len;
        }
        if (!p->headerOpen) return len;
        if (line == "\r\n" || line == "\n") {
            p->headerOpen = false;
            p->push(Ev::HeaderEnd);
            p->pushState(HttpState::WaitingBody);
            return len;
        }
        p->push(Ev::HeaderData, int64_t(len), TrimA(line));
        return len;
    }

    static size_t onWrite(char* buf, size_t size, size_t n, void* ud) {
        auto* p = static_cast<Private*>(ud);
        const size_t len = size * n;
        if (p->self->abortRequested_) return 0;  // ends the transfer with a write error
        p->received += int64_t(len);
        if (p->self->MaxBodyBytes > 0 && p->received > p->self->MaxBodyBytes) {
            p->tooLarge = true;
            return 0;  // a body without end is never read further than its limit
        }
        p->job.Touch();
        if (p->ledger) p->ledger->Add(SteadyMs(), int64_t(len));
        if (!p->docBegun) {
            p->docBegun = true;
            p->push(Ev::DocBegin);
        }
        p->pendingBody.append(buf, len);
        p->push(Ev::DocData, int64_t(len));
        return len;
    }

    static int onProgress(void* ud, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* p = static_cast<Private*>(ud);
        if (p->self->abortRequested_) return 1;
        if (!p->connected) {
            curl_off_t connectTime = 0;
            curl_easy_getinfo(static_cast<CURL*>(p->job.easy), CURLINFO_CONNECT_TIME_T, &connectTime);
            if (connectTime > 0) p->noteConnected();
        }
        if (ulnow > p->lastUp) {
            p->job.Touch();
            p->push(Ev::SendData, int64_t(ulnow - p->lastUp));
            p->lastUp = ulnow;
        }
        if (dlnow > p->lastDown) {
            p->job.Touch();
            p->lastDown = dlnow;
        }
        return 0;
    }

    // Hands the recorded events to the client's handlers (outside curl).
    void dispatch() {
        HttpClient& c = *self;
        while (!events.empty()) {
            Event e = std::move(events.front());
            events.pop_front();
            switch (e.type) {
            case Ev::State:
                c.State = e.state;
                if (c.OnStateChange) c.OnStateChange(c);
                break;
            case Ev::HeaderBegin: {
                c.RcvdHeader.clear();
                c.ContentLength = -1;
                const size_t sp = e.text.find(' ');
                c.StatusCode = sp == std::string::npos ? 0 : atoi(e.text.c_str() + sp + 1);
                const size_t sp2 = sp == std::string::npos ? std::string::npos : e.text.find(' ', sp + 1);
                c.ReasonPhrase = sp2 == std::string::npos ? std::string() : e.text.substr(sp2 + 1);
                c.RcvdHeader = e.text + "\r\n";
                if (c.OnHeaderBegin) c.OnHeaderBegin(c);
                break;
            }
            case Ev::HeaderData: {
                c.RcvdHeader += e.text + "\r\n";
                if (StartsWithNoCaseA(e.text, "content-length:"))
                    c.ContentLength = atoll(e.text.c_str() + 15);
                if (c.OnHeaderData) c.OnHeaderData(c, e.n);
                break;
            }
            case Ev::HeaderEnd:
                if (c.OnHeaderEnd) c.OnHeaderEnd(c);
                break;
            case Ev::DocBegin:
                if (c.OnDocBegin) c.OnDocBegin(c);
                break;
            case Ev::DocData: {
                const size_t n = size_t(std::min<int64_t>(e.n, int64_t(pendingBody.size())));
                c.RcvdCount += int64_t(n);
                if (c.KeepBody) c.Body.append(pendingBody, 0, n);
                if (c.OnBodyBytes) c.OnBodyBytes(c, pendingBody.data(), n);
                pendingBody.erase(0, n);
                if (c.OnDocData) c.OnDocData(c, e.n);
                break;
            }
            case Ev::SendBegin:
                if (c.OnSendBegin) c.OnSendBegin(c);
                break;
            case Ev::SendData:
                c.SentCount += e.n;
                if (c.OnSendData) c.OnSendData(c, e.n);
                break;
            case Ev::SendEnd:
                if (c.OnSendEnd) c.OnSendEnd(c);
                break;
            }
        }
    }
};

HttpClient::HttpClient() : Pace(g_scopePace), d_(new Private) {
    d_->self = this;
    OnDocBegin = IcsHttpDocBegin;
    OnDocData = IcsHttpDocData;
    OnDocEnd = IcsHttpDocEnd;
    OnHeaderBegin = IcsHttpHeaderBegin;
    OnHeaderData = IcsHttpHeaderData;
    OnLocationChange = IcsHttpLocationChange;
    OnRequestDone = IcsHttpRequestDone;
    OnSendBegin = IcsHttpSendBegin;
    OnSendData = IcsHttpSendData;
    OnSendEnd = IcsHttpSendEnd;
    OnStateChange = IcsHttpStateChange;
    HttpClients.push_back(this);
}

HttpClient::~HttpClient() {
    // Remove the last entry that is this client.
    for (auto it = HttpClients.rbegin(); it != HttpClients.rend(); ++it) {
        if (*it == this) {
            HttpClients.erase(std::next(it).base());
            break;
        }
    }
    delete d_;
}

void HttpClient::Abort() {
    abortRequested_ = true;
    d_->job.abortRequested = true;
}

std::string HttpClient::HeaderValue(const std::string& name) const {
    const std::string want = AsciiLowerA(name) + ":";
    size_t pos = 0;
    while (pos < RcvdHeader.size()) {
        size_t end = RcvdHeader.find("\r\n", pos);
        if (end == std::string::npos) end = RcvdHeader.size();
        const std::string line = RcvdHeader.substr(pos, end - pos);
        if (AsciiLowerA(line.substr(0, want.size())) == want) return TrimA(line.substr(want.size()));
        pos = end + 2;
    }
    return {};
}

bool HttpClient::IsRelocation() const {
    const int s = StatusCode;
    return (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !HeaderValue("Location").empty();
}

namespace {

// A header value as it may go on the wire: cut at its first CR or LF, so a pasted value or
// a rule text from someone else can never add header lines of its own. Each cut value is
// reported once.
std::string HeaderSafe(const std::string& value, const char* header) {
    const size_t cut = value.find_first_of("\r\n");
    if (cut == std::string::npos) return value;
    static std::set<std::string> reported;
    const std::string key = std::string(header) + '\n' + value;
    if (reported.size() < 256 && reported.insert(key).second)
        AppendLog(QStringLiteral("警告：请求头 %1 的值含有换行，已在换行处截断").arg(QString::fromLatin1(header)),
                  LogColour::Purple);
    return value.substr(0, cut);
}

}  // namespace

bool HttpClient::Get() { return run(0, nullptr); }
bool HttpClient::Post(const std::string& data) { return run(1, &data); }
bool HttpClient::Head() { return run(2, nullptr); }

bool HttpClient::run(int method, const std::string* data) {
    Outcome = HttpOutcome::NotRun;
    ErrorText.clear();
    StatusCode = 0;
    ReasonPhrase.clear();
    RcvdHeader.clear();
    Body.clear();
    RelocationCount = 0;
    SentCount = 0;
    Location = Url;
    if (abortRequested_) {
        Outcome = HttpOutcome::Aborted;
        return false;
    }

    const std::string cookieHost = hostOf(Url);
    std::string current = Url;
    // The floor judges the whole request, every relocation and connection set-up
    // included: on the ledger its pace brings, or on one of this run's own.
    const std::shared_ptr<PaceLedger> ledger =
        !Pace.HasFloor() ? nullptr : Pace.ledger ? Pace.ledger : Pace.Shared().ledger;
    for (;;) {
        // One hop.
        Private& p = *d_;
        p.events.clear();
        p.pendingBody.clear();
        p.docBegun = p.headerOpen = p.sendBegun = p.sendEnded = p.connected = false;
        p.lastUp = p.lastDown = 0;
        p.received = 0;
        p.tooLarge = false;
        p.errbuf[0] = 0;
        RcvdCount = 0;
        ContentLength = -1;
        StatusCode = 0;
        RcvdHeader.clear();
        Body.clear();
        const bool post = method == 1 && data;
        SendSize = post ? int64_t(data->size()) : -1;
        // Time left before the deadline; a request past it, or below its floor already
        // (after relocations, earlier attempts, or started late), sends nothing more.
        int64_t leftMs = 0;
        if (Pace.deadlineMs > 0 || ledger) {
            leftMs = Pace.deadlineMs > 0 ? Pace.deadlineMs - SteadyMs() : 0;
            if ((Pace.deadlineMs > 0 && leftMs <= 0) || (ledger && ledger->BelowFloor(SteadyMs()))) {
                Outcome = HttpOutcome::TimedOut;
                State = HttpState::Ready;
                if (OnRequestDone) OnRequestDone(*this);
                return false;
            }
        }

        CURL* e = curl_easy_init();
        if (!e) {
            Outcome = HttpOutcome::Failed;
            ErrorText = "curl_easy_init failed";
            return false;
        }
        curl_easy_setopt(e, CURLOPT_URL, current.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        p.extraCa = g_extraCaFile;
        if (!p.extraCa.empty()) {
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &addExtraCa);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &p.extraCa);
            // Trust stores, sessions and connections made with the extra authority are
            // never handed to a later request made without it.
            curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
            curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        }
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, p.errbuf);
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // A connection (TLS handshake included) is set up within the inactivity limit and
        // within the pace's bound for it, whichever is shorter.
        int connectSecs = TimeoutSecs;
        if (Pace.connectSecs > 0 && (connectSecs <= 0 || Pace.connectSecs < connectSecs))
            connectSecs = Pace.connectSecs;
        if (connectSecs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(connectSecs));
        if (leftMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(leftMs));
        const std::string agent = HeaderSafe(Agent, "User-Agent");
        const std::string referer = HeaderSafe(Reference, "Referer");
        const std::string cookie = HeaderSafe(Cookie, "Cookie");
        if (!agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
        if (!referer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, referer.c_str());
        if (!cookie.empty() && hostOf(current) == cookieHost)
            curl_easy_setopt(e, CURLOPT_COOKIE, cookie.c_str());

        // Freed on every way out of the hop, a throwing event handler included (the
        // transfer has left the shared handle by then).
        const std::unique_ptr<CURL, void (*)(CURL*)> easyOwner(e, curl_easy_cleanup);
        curl_slist* headers = nullptr;
        const auto freeHeaders = [&headers] { curl_slist_free_all(headers); };
        struct Finally {
            std::function<void()> fn;
            ~Finally() { fn(); }
        } headersOwner{freeHeaders};
        headers = curl_slist_append(headers, ("Accept: " + HeaderSafe(Accept, "Accept")).c_str());
        const std::string language = HeaderSafe(AcceptLanguage, "Accept-Language");
        if (!language.empty())
            headers = curl_slist_append(headers, ("Accept-Language: " + language).c_str());
        if (NoCache) headers = curl_slist_append(headers, "Pragma: no-cache");
        if (ContentCoding) headers = curl_slist_append(headers, "Accept-Encoding: gzip, deflate");
        if (post) {
            headers = curl_slist_append(headers, ("Content-Type: " + HeaderSafe(ContentType, "Content-Type")).c_str());
            headers = curl_slist_append(headers, "Expect:");
        }
        for (const std::string& h : ExtraHeaders) {
            const std::string line = HeaderSafe(h, "header");
            if (!line.empty()) headers = curl_slist_append(headers, line.c_str());
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

        // Proxy: always explicit, so environment variables never apply (no_proxy
        // included: an empty exception list keeps a configured proxy for every host).
        const std::string proxyUrl = Proxy.Address();
        curl_easy_setopt(e, CURLOPT_PROXY, proxyUrl.c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        if (!proxyUrl.empty() && !TrimA(Proxy.user).empty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, Proxy.user.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, Proxy.password.c_str());
            if (Proxy.kind == ProxyConfig::Kind::Http)
                curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }

        if (post) {
            // A form is sent once. libcurl sends a request again on a new connection when
            // a reused one dies before any reply byte; a form must never ride such a
            // connection, so it gets a connection of its own that nobody reuses after it.
            // A connection that dies under it ends the request as a failure.
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(data->size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, data->c_str());
        } else if (method == 2) {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }

        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Private::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &p);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &p);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Private::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &p);

        p.job = CurlJob{};
        p.job.easy = e;
        p.job.inactivitySecs = TimeoutSecs;
        p.job.abortRequested = abortRequested_;
        p.job.onPump = [&p] { p.dispatch(); };
        if (ledger) p.job.tooSlow = [ledger] { return ledger->BelowFloor(SteadyMs()); };
        p.ledger = ledger.get();
        p.pushState(HttpState::DnsLookup);

        RunCurlJob(p.job);
        p.ledger = nullptr;

        if (p.job.aborted || abortRequested_) {
            Outcome = HttpOutcome::Aborted;
        } else if (p.tooLarge) {
            Outcome = HttpOutcome::TooLarge;
        } else if (p.job.timedOut || p.job.curlCode == CURLE_OPERATION_TIMEDOUT) {
            Outcome = HttpOutcome::TimedOut;
        } else if (p.job.curlCode != CURLE_OK) {
            Outcome = HttpOutcome::Failed;
            ErrorText = p.errbuf[0] ? std::string(p.errbuf)
                                    : std::string(curl_easy_strerror(CURLcode(p.job.curlCode)));
        } else {
            Outcome = HttpOutcome::Done;
        }
        p.job.easy = nullptr;

        if (Outcome != HttpOutcome::Done) {
            State = HttpState::Ready;
            if (OnRequestDone) OnRequestDone(*this);
            return false;
        }
        State = HttpState::BodyReceived;
        if (OnStateChange) OnStateChange(*this);
        if (OnDocEnd && p.docBegun) OnDocEnd(*this);

        if (IsRelocation()) {
            const std::string loc = HeaderValue("Location");
            if (RelocationCount >= LocationChangeMaxCount) {
                Outcome = HttpOutcome::TooManyRelocations;
                if (OnRequestDone) OnRequestDone(*this);
                return false;
            }
            std::string scheme;
            const std::string target = resolveLocation(current, loc, scheme);
            if (target.empty() || (scheme != "http" && scheme != "https")) {
                // Not followed: ftp:// and the like are the caller's to judge.
                Location = target.empty() ? loc : target;
                Outcome = HttpOutcome::RelocationRefused;
                if (OnRequestDone) OnRequestDone(*this);
                return false;
            }
            ++RelocationCount;
            Location = target;
            if (OnLocationChange) OnLocationChange(*this);
            if (abortRequested_) {
                Outcome = HttpOutcome::Aborted;
                if (OnRequestDone) OnRequestDone(*this);
                return false;
            }
            if (StatusCode == 303 || ((StatusCode == 301 || StatusCode == 302) && method == 1)) {
                method = 0;
                data = nullptr;
            }
            current = target;
            continue;
        }
        Location = current;
        State = HttpState::Ready;
        if (OnRequestDone) OnRequestDone(*this);
        return true;
    }
}

// ---------------------------------------------------------------------------------
// Proxies

ProxyConfig SettingsProxy() {
    ProxyConfig p;
    if (Settings.isproxy == 1)
        p.kind = ProxyConfig::Kind::Http;
    else if (Settings.isproxy == 2 || Settings.isproxy == 3)
        p.kind = ProxyConfig::Kind::Socks5;
    else
        return p;
    p.host = Settings.proxyURL.toStdString();
    p.port = Settings.proxyport;
    if (!TrimA(Settings.proxyuser.toStdString()).empty()) {
        p.user = Settings.proxyuser.toStdString();
        p.password = Settings.proxypwd.toStdString();
    }
    return p;
}

void SetHttpProxy(HttpClient& client, bool useProxy) {
    client.Proxy = ProxyConfig{};
    if (!useProxy) return;
    client.Proxy = SettingsProxy();
}

// ---------------------------------------------------------------------------------
// Content coding

// Inflates every member of the body (gzip allows several, one after another), never
// writing more than limit bytes (0: no limit).
static InflateResult inflateWith(const std::string& in, std::string& out, int windowBits, int64_t limit) {
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) return InflateResult::Damaged;
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    const bool gzip = windowBits > MAX_WBITS;
    const auto* next = reinterpret_cast<const Bytef*>(in.data());
    size_t left = in.size();
    std::string result;
    char buf[32768];
    for (;;) {
        if (zs.avail_in == 0 && left > 0) {
            const size_t n = std::min<size_t>(left, 1u << 30);
            zs.next_in = const_cast<Bytef*>(next);
            zs.avail_in = uInt(n);
            next += n;
            left -= n;
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return InflateResult::Damaged;
        const size_t produced = sizeof buf - zs.avail_out;
        if (limit > 0 && int64_t(result.size() + produced) > limit) return InflateResult::TooLarge;
        result.append(buf, produced);
        if (rc == Z_STREAM_END) {
            // Another gzip member may follow; anything else after the end is ignored.
            const size_t rest = zs.avail_in + left;
            const Bytef* at = zs.next_in;
            if (!gzip || rest < 2 || zs.avail_in < 2 || at[0] != 0x1F || at[1] != 0x8B) break;
            if (inflateReset(&zs) != Z_OK) return InflateResult::Damaged;
            continue;
        }
        if (produced == 0 && zs.avail_in == 0 && left == 0) return InflateResult::Damaged;  // cut off
        if (rc == Z_BUF_ERROR && produced == 0) return InflateResult::Damaged;
    }
    out = std::move(result);
    return InflateResult::Ok;
}

InflateResult UnpackBody(const std::string& in, std::string& out, bool gzip, int64_t limit) {
    if (gzip) return inflateWith(in, out, 16 + MAX_WBITS, limit);
    const InflateResult zlib = inflateWith(in, out, MAX_WBITS, limit);
    if (zlib != InflateResult::Damaged) return zlib;
    return inflateWith(in, out, -MAX_WBITS, limit);
}

bool GunzipBytes(const std::string& in, std::string& out) {
    return UnpackBody(in, out, true, 0) == InflateResult::Ok;
}

bool InflateBytes(const std::string& in, std::string& out) {
    return UnpackBody(in, out, false, 0) == InflateResult::Ok;
}

// ---------------------------------------------------------------------------------
// Masking

std::string MaskUrlPassword(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    const size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < start) return url;
    const size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string ProxyConfig::Address() const {
    if (kind == Kind::None) return std::string();
    const size_t p = host.find("://");
    std::string h = p == std::string::npos ? host : host.substr(p + 3);
    while (!h.empty() && h.back() == '/') h.pop_back();
    return (kind == Kind::Http ? "http://" : "socks5h://") + h + ":" + std::to_string(port);
}

}  // namespace mk
