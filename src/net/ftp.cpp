// The pooled FTP download client over libcurl, run on the shared multi handle.
#include "net/ftp.h"

#include "platform/text.h"
#include "common/settings.h"
#include "net/urlutil.h"

#include <QFile>
#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace mk {

std::vector<FtpClient*> FtpClients;
bool FtpPassive = true;

namespace {

std::string hostForUrl(const std::string& host) {
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}


std::string accountKey(const std::string& host, const std::string& port, const std::string& user,
                       const std::string& password) {
    std::string k;
    for (const std::string* s : {&host, &port, &user, &password}) {
        k += std::to_string(s->size());
        k += ':';
        k += *s;
    }
    return k;
}

// What the curl callbacks record for one transfer.
struct Transfer {
    CurlJob job;
    QFile* file = nullptr;
    bool writeFailed = false;
    int64_t maxReceived = -1;  // bytes this transfer may bring; -1 = no limit
    bool tooLarge = false;
    bool* abortFlag = nullptr;
    std::deque<FtpState> states;
    int64_t received = 0;
    int64_t reported = 0;

    static size_t onWrite(char* buf, size_t size, size_t n, void* ud) {
        auto* t = static_cast<Transfer*>(ud);
        const size_t len = size * n;
        if (*t->abortFlag || t->job.abortRequested) return 0;
        t->job.Touch();
        if (!t->file) return len;
        if (t->maxReceived >= 0 && t->received + int64_t(len) > t->maxReceived) {
            t->tooLarge = true;
            return 0;  // a file without end is never read further than its limit
        }
        if (t->file->write(buf, qint64(len)) != qint64(len)) {
            t->writeFailed = true;
            return 0;
        }
        t->received += int64_t(len);
        return len;
    }

    static int onProgress(void* ud, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(ud);
        if (*t->abortFlag || t->job.abortRequested) return 1;
        (void)dlnow;
        return 0;
    }

    // Server replies and our commands give the state texts; nothing of the text
    // (the PASS line included) is kept.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* ud) {
        auto* t = static_cast<Transfer*>(ud);
        if (type == CURLINFO_HEADER_OUT) {
            t->job.Touch();
            t->states.push_back(FtpState::WaitingResponse);
        } else if (type == CURLINFO_HEADER_IN && size >= 3) {
            t->job.Touch();
            const std::string code(data, 3);
            if (code == "220")
                t->states.push_back(FtpState::Connected);
            else if (code == "230")
                t->states.push_back(FtpState::Ready);
            else if (code == "227" || code == "229")
                t->states.push_back(FtpState::PasvReady);
        }
        return 0;
    }
};

}  // namespace

FtpClient::FtpClient() : OnStateChange(IcsFtpStateChange), OnProgress64(IcsFtpProgress64) {}

FtpClient::~FtpClient() { Abort(); }

bool FtpClient::SameAccount(const std::string& host, const std::string& port, const std::string& user,
                            const std::string& password) const {
    return loginKey_ == accountKey(host, port, user, password);
}

void FtpClient::Abort() {
    abortRequested_ = true;
    if (job_) {
        job_->abortRequested = true;
        if (OnStateChange) OnStateChange(FtpState::Abort);
    }
}

void FtpClient::Quit() {
    connected_ = false;
    freshConnect_ = true;
    loginKey_.clear();
    if (OnStateChange) OnStateChange(FtpState::NotConnected);
}

bool FtpClient::Login() { return run(std::string(), nullptr, 0); }

bool FtpClient::Get(const std::string& remotePath, const QString& localFile, int64_t resumeAt) {
    if (!connected_ || !SameAccount(HostName, Port, UserName, PassWord)) {
        if (!Login()) return false;
    }
    return run(remotePath, &localFile, resumeAt);
}

bool FtpClient::run(const std::string& remotePath, const QString* localFile, int64_t resumeAt) {
    ErrorText.clear();
    CurlCode = 0;
    ByteCount = 0;
    TooLarge = false;
    abortRequested_ = false;
    const std::string key = accountKey(HostName, Port, UserName, PassWord);
    if (connected_ && loginKey_ != key) connected_ = false;

    if (HostName.empty()) {
        ErrorText = "no host";
        connected_ = false;
        return false;
    }

    QFile file;
    if (localFile) {
        file.setFileName(*localFile);
        const QIODevice::OpenMode mode =
            resumeAt > 0 ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
        if (!file.open(mode)) {
            ErrorText = "cannot write " + localFile->toStdString();
            return false;
        }
    }

    CURL* e = curl_easy_init();
    if (!e) {
        ErrorText = "curl_easy_init failed";
        return false;
    }
    const std::unique_ptr<CURL, void (*)(CURL*)> easyOwner(e, curl_easy_cleanup);
    Transfer t;
    t.file = localFile ? &file : nullptr;
    t.abortFlag = &abortRequested_;

    const std::string url = "ftp://" + hostForUrl(HostName) + ":" + (Port.empty() ? "21" : Port) + "/" +
                            (localFile ? EncodeRemotePath(remotePath) : std::string());
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERNAME, UserName.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, PassWord.c_str());
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
    // Active mode: the server connects back to the address of the control connection.
    curl_easy_setopt(e, CURLOPT_FTPPORT, Passive ? nullptr : "-");
    if (TimeoutSecs > 0) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(TimeoutSecs));
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(TimeoutSecs));
        curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, long(TimeoutSecs) * 1000L);
    }
    if (freshConnect_) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);

    // Proxy: always explicit, so environment variables never apply (no_proxy
    // included: an empty exception list keeps a configured proxy for every host).
    const std::string proxyUrl = Proxy.Address();
    curl_easy_setopt(e, CURLOPT_PROXY, proxyUrl.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (Proxy.kind == ProxyConfig::Kind::Http) curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (!proxyUrl.empty() && !Proxy.user.empty()) {
        const bool useAuth = Proxy.kind == ProxyConfig::Kind::Socks5 || TunnelAuthAuto;
        if (useAuth) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, Proxy.user.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, Proxy.password.c_str());
            if (Proxy.kind == ProxyConfig::Kind::Http) curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
        }
    }

    if (localFile) {
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        if (resumeAt > 0) curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, curl_off_t(resumeAt));
        if (MaxFileBytes > 0) {
            // A file announced larger is refused before it is retrieved; one of no
            // announced size is cut off where it passes the limit.
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxFileBytes));
            t.maxReceived = std::max<int64_t>(0, MaxFileBytes - std::max<int64_t>(0, resumeAt));
        }
    } else {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    }
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);

    t.job.easy = e;
    t.job.inactivitySecs = TimeoutSecs;
    t.job.onPump = [this, &t] {
        while (!t.states.empty()) {
            const FtpState s = t.states.front();
            t.states.pop_front();
            if (OnStateChange) OnStateChange(s);
        }
        if (t.received != t.reported) {
            t.reported = t.received;
            bool abortFlag = false;
            if (OnProgress64) OnProgress64(t.received, abortFlag);
            if (abortFlag) Abort();
        }
        // A stop or the watchdog also ends a transfer that receives nothing.
        if ((StopRequest || TimedOut) && !t.job.abortRequested) Abort();
    };
    if (!connected_ && OnStateChange) OnStateChange(FtpState::DnsLookup);

    // job_ names the transfer on the stack only while it runs; a failure thrown out of
    // an event handler must not leave it pointing at a finished frame. A transfer of a
    // nested call hands the client back to the outer one afterwards.
    struct RunningJob {
        CurlJob*& slot;
        CurlJob* const outer;
        RunningJob(CurlJob*& s, CurlJob* job) : slot(s), outer(s) { slot = job; }
        ~RunningJob() { slot = outer; }
    };
    {
        const RunningJob running(job_, &t.job);
        RunCurlJob(t.job);
    }

    // The transfer library stops reading at the size the server announced and closes the
    // data connection; a server still sending (the file grew meanwhile) then answers that
    // the transfer broke off. Every announced byte has arrived: the download is complete.
    curl_off_t announced = -1;
    if (localFile && t.job.curlCode == CURLE_PARTIAL_FILE &&
        curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
        t.received == int64_t(announced))
        t.job.curlCode = CURLE_OK;
    CurlCode = t.job.curlCode;
    ByteCount = t.received;
    bool ok = false;
    if (t.job.aborted || abortRequested_) {
        ErrorText = "aborted";
    } else if (t.job.timedOut) {
        ErrorText = "timed out";
    } else if (t.tooLarge || t.job.curlCode == CURLE_FILESIZE_EXCEEDED) {
        TooLarge = true;
        ErrorText = "the file passed its size limit";
    } else if (t.writeFailed) {
        ErrorText = "cannot write the local file";
    } else if (t.job.curlCode != CURLE_OK) {
        ErrorText = curl_easy_strerror(CURLcode(t.job.curlCode));
    } else {
        ok = true;
    }
    if (localFile) file.close();

    if (ok) {
        connected_ = true;
        freshConnect_ = false;
        loginKey_ = key;
        if (OnStateChange) OnStateChange(FtpState::Ready);
    } else {
        // A failed login or a broken control connection: log in again next time (curl
        // reuses the connection when it is still alive).
        connected_ = false;
        if (OnStateChange) OnStateChange(FtpState::NotConnected);
    }
    return ok;
}

FtpClient& PooledFtpClient() {
    if (FtpClients.empty()) FtpClients.push_back(new FtpClient);
    return *FtpClients.front();
}

void FreeFtpClients() {
    while (!FtpClients.empty()) {
        FtpClient* c = FtpClients.back();
        FtpClients.pop_back();
        try {
            c->Abort();
        } catch (...) {
        }
        try {
            delete c;
        } catch (...) {
        }
    }
}

void SetFtpProxy(FtpClient& client, bool useProxy) {
    if (!useProxy) {
        client.Proxy = ProxyConfig{};
        client.TunnelAuthAuto = false;
        return;
    }
    // Server, port and account first; then the connection type.
    client.Proxy.host = Settings.proxyURL.toStdString();
    client.Proxy.port = Settings.proxyport;
    client.Proxy.user = Settings.proxyuser.toStdString();
    client.Proxy.password = Settings.proxypwd.toStdString();
    const bool noUser = IsBlankW(Settings.proxyuser);
    switch (Settings.isproxy) {
    case 0:
        client.Proxy = ProxyConfig{};
        client.TunnelAuthAuto = false;
        break;
    case 1:
        client.Proxy.kind = ProxyConfig::Kind::Http;
        client.TunnelAuthAuto = !noUser;
        break;
    case 2:
    case 3:
        client.Proxy.kind = ProxyConfig::Kind::Socks5;
        if (noUser) {
            client.Proxy.user.clear();
            client.Proxy.password.clear();
        }
        break;
    default:
        break;  // the connection type stays as it was
    }
}

}  // namespace mk
