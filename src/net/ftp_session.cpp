// The FTP session of the upload worker over one libcurl easy handle: libcurl keeps the
// logged-in control connection between the calls, so consecutive uploads to one server
// log in once. Used by the worker thread only.
//
// Status texts come at their moments: the name lookup, the opening of the control
// connection and the server's greeting from the transfer library's callbacks, the rest
// from the session's own steps. The callbacks only hand the text on to the worker's
// event queue; they never wait or touch the window.
#include "net/ftp_upload.h"

#include "net/urlutil.h"

#include <QFile>
#include <curl/curl.h>

namespace mk {

QString FtpStatusText(FtpSessionStatus status) {
    switch (status) {
    case FtpSessionStatus::Resolving: return QStringLiteral("正在查询所指定的主机的 IP 地址");
    case FtpSessionStatus::Connecting: return QStringLiteral("正在与主机连接");
    case FtpSessionStatus::Connected: return QStringLiteral("已与主机连接成功");
    case FtpSessionStatus::Disconnecting: return QStringLiteral("正在解除与主机的连接");
    case FtpSessionStatus::Disconnected: return QStringLiteral("已成功地与主机解除了连接");
    case FtpSessionStatus::Transfer: return QStringLiteral("文件传送中");
    case FtpSessionStatus::Ready: return QStringLiteral("等待命令");
    case FtpSessionStatus::Aborted: return QStringLiteral("放弃命令");
    }
    return QString();
}

namespace {

class CurlFtpSession final : public FtpSession {
public:
    CurlFtpSession() { easy_ = curl_easy_init(); }
    ~CurlFtpSession() override {
        if (easy_) curl_easy_cleanup(easy_);
    }

    bool Connected() const override { return connected_; }
    const FtpUploadLogin& Login() const override { return login_; }

    bool Connect(const FtpUploadLogin& login) override {
        Quit();
        login_ = login;
        connected_ = Perform("/", Mode::Probe);
        if (!connected_) {
            controlUp_ = false;
            Note(FtpSessionStatus::Disconnected);
        }
        return connected_;
    }

    void Quit() override {
        const bool wasUp = controlUp_;
        if (wasUp) Note(FtpSessionStatus::Disconnecting);
        if (easy_) curl_easy_cleanup(easy_);  // closes the kept connection (QUIT)
        easy_ = curl_easy_init();
        connected_ = false;
        controlUp_ = false;
        if (wasUp) Note(FtpSessionStatus::Disconnected);
    }

    bool EnterFolder(const std::string& path, bool create) override {
        createDirs_ = create;
        const bool ok = Perform(path.empty() || path.back() != '/' ? path + '/' : path, Mode::Probe);
        createDirs_ = false;
        return ok;
    }

    int64_t Size(const std::string& folder, const std::string& name) override {
        if (!Perform(folder + name, Mode::Size)) return -1;
        curl_off_t size = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK) return -1;
        return size;
    }

    bool Send(const QString& local, const std::string& folder, const std::string& name, int64_t offset) override {
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly) || (offset > 0 && !file.seek(offset))) return false;
        file_ = &file;
        total_ = file.size() - offset;
        lastSent_ = 0;
        Note(FtpSessionStatus::Transfer);
        const bool ok = Perform(folder + name, offset > 0 ? Mode::Append : Mode::Store);
        file_ = nullptr;
        Note(FtpSessionStatus::Ready);
        return ok;
    }

private:
    enum class Mode { Probe, Size, Store, Append };

    void Note(FtpSessionStatus status) {
        if (onStatus) onStatus(FtpStatusText(status));
    }

    // A name lookup starts. The library also looks up the addresses of data connections;
    // only a lookup before the control connection is up is the host's.
    static int ResolverStart(void*, void*, void* user) {
        auto* self = static_cast<CurlFtpSession*>(user);
        if (!self->controlUp_) {
            self->connectingShown_ = false;
            self->Note(FtpSessionStatus::Resolving);
        }
        return 0;
    }

    // A socket is about to connect. Data connections open only once the control
    // connection has greeted us, so a socket before that is the control connection's.
    static int SocketOpened(void* user, curl_socket_t, curlsocktype purpose) {
        auto* self = static_cast<CurlFtpSession*>(user);
        if (purpose == CURLSOCKTYPE_IPCXN && !self->controlUp_ && !self->connectingShown_) {
            self->connectingShown_ = true;
            self->Note(FtpSessionStatus::Connecting);
        }
        return CURL_SOCKOPT_OK;
    }

    // The server's greeting (220) tells that the control connection is up. Nothing of the
    // exchanged lines (the PASS line included) is kept.
    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* self = static_cast<CurlFtpSession*>(user);
        if (type == CURLINFO_HEADER_IN && size >= 3 && !self->controlUp_ && data[0] == '2' && data[1] == '2' &&
            data[2] == '0') {
            self->controlUp_ = true;
            self->connectingShown_ = false;
            self->Note(FtpSessionStatus::Connected);
        }
        return 0;
    }

    static size_t Read(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlFtpSession*>(user);
        if (!self->file_) return 0;
        const qint64 n = self->file_->read(buffer, static_cast<qint64>(size * count));
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
    }

    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto* self = static_cast<CurlFtpSession*>(user);
        if (self->abort && self->abort->load()) return 1;
        // Only bytes that moved count as activity: a stalled transfer lets the watchdog run.
        if (self->file_ && self->onProgress && sent > 0 && sent != self->lastSent_) {
            self->lastSent_ = sent;
            self->onProgress(sent, self->total_);
        }
        return 0;
    }

    static size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

    bool Perform(const std::string& path, Mode mode) {
        if (!easy_ || (abort && abort->load())) return false;
        CURL* e = easy_;
        curl_easy_reset(e);  // keeps the live connection
        const std::string url = "ftp://" + login_.host + ":" + std::to_string(login_.port) + "/" +
                                EncodeRemotePath(std::string_view(path).substr(path.front() == '/' ? 1 : 0));
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_USERNAME, login_.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, login_.password.c_str());
        if (!login_.passive) curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
        const long secs = std::max(1, login_.timeoutMs / 1000);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, secs);
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, secs);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, secs);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlFtpSession::Progress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlFtpSession::Discard);
        curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, &CurlFtpSession::ResolverStart);
        curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, this);
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &CurlFtpSession::SocketOpened);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &CurlFtpSession::Debug);
        curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
        // Proxies are always explicit, so the environment never changes where we connect.
        std::string proxy;
        if (login_.proxyKind == 1 && !login_.proxyHost.empty())
            proxy = "http://" + login_.proxyHost + ":" + std::to_string(login_.proxyPort);
        else if (login_.proxyKind == 2 && !login_.proxyHost.empty())
            proxy = "socks5h://" + login_.proxyHost + ":" + std::to_string(login_.proxyPort);
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        if (!proxy.empty()) {
            if (login_.proxyKind == 1) curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
            const std::string user = login_.proxyUser;
            if (!user.empty() && user.find_first_not_of(' ') != std::string::npos) {
                curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, user.c_str());
                curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, login_.proxyPassword.c_str());
            }
        }
        switch (mode) {
        case Mode::Probe:
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            if (createDirs_) curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
            break;
        case Mode::Size:
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            break;
        case Mode::Store:
        case Mode::Append:
            curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &CurlFtpSession::Read);
            curl_easy_setopt(e, CURLOPT_READDATA, this);
            curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(total_));
            curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
            if (mode == Mode::Append) curl_easy_setopt(e, CURLOPT_APPEND, 1L);
            break;
        }
        const CURLcode rc = curl_easy_perform(e);
        if (rc == CURLE_ABORTED_BY_CALLBACK) {
            // The command was given up; the library drops its connection with it.
            connected_ = false;
            controlUp_ = false;
            if (abort && abort->load()) Note(FtpSessionStatus::Aborted);
        }
        return rc == CURLE_OK;
    }

    CURL* easy_ = nullptr;
    FtpUploadLogin login_;
    bool connected_ = false;
    bool controlUp_ = false;         // a control connection has greeted us and is kept
    bool connectingShown_ = false;   // "connecting" shown for the connection being opened
    bool createDirs_ = false;
    QFile* file_ = nullptr;
    int64_t total_ = 0;
    int64_t lastSent_ = 0;
};

}  // namespace

std::unique_ptr<FtpSession> NewCurlFtpSession() { return std::make_unique<CurlFtpSession>(); }

}  // namespace mk
