// File downloads over HTTP, HTTPS and FTP, and local copies of typed addresses.
#include "net/download.h"

#include "platform/text.h"
#include "text/codec.h"
#include "net/ftp.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "common/log_sink.h"
#include "common/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace mk {

std::function<void(const QString&, DownloadLogColor)> DownloadLogHook;

namespace {

const QString kTmpSuffix = QStringLiteral("._tmp");
const QString kSixBlanks = QStringLiteral("      ");

void logLine(const QString& text, DownloadLogColor color) {
    if (DownloadLogHook) DownloadLogHook(text, color);
}

// An address as it may appear in the work log: passwords masked.
QString maskedForLog(const QString& url) {
    QString out = GbkToWide(MaskUrlPassword(WideToGbk(url)));
    if (StartsWithNoCaseW(url, u"ftp://")) {
        // The FTP splitter also takes user information that holds "/" or several "@".
        const FtpUrlParts parts = SplitFtpUrl(url);
        if (!parts.password.isEmpty() && parts.password != QLatin1String(kFtpDefaultPassword))
            out.replace(parts.password, QStringLiteral("***"));
    }
    return out;
}

// The settings' limit on the bytes one downloaded file may bring.
int64_t downloadLimit() { return std::max<int64_t>(1, Settings.downloadlimit); }

// A download stopped where it passed its limit: one red line in the work log.
void logOverLimit(int64_t limit, const QString& url) {
    AppendLog(QStringLiteral("错误：下载的文件超过 %1 字节的上限，已放弃：%2").arg(limit).arg(maskedForLog(url)),
              LogColour::Red);
}

// Replaces the last extension of a name (or appends ext when it has none).
std::string changeFileExt(const std::string& name, const std::string& ext) {
    const std::string old = FileExtOf(name);
    return name.substr(0, name.size() - old.size()) + ext;
}

// ---- partial downloads of this process ----------------------------------------------------
// A "._tmp" file that a failed FTP transfer left behind, with the remote file it belongs
// to and the size and time it had then. Only such a file is continued.
struct Partial {
    std::string remote;
    int64_t size = 0;
    QDateTime modified;
};
std::map<QString, Partial>& partials() {
    static std::map<QString, Partial> m;
    return m;
}

QString partialKey(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

void forgetPartial(const QString& path) { partials().erase(partialKey(path)); }

void rememberPartial(const QString& path, const std::string& remote) {
    const QFileInfo fi(path);
    if (!fi.exists() || fi.size() <= 0) {
        forgetPartial(path);
        return;
    }
    partials()[partialKey(path)] = Partial{remote, fi.size(), fi.lastModified()};
}

// Offset to continue at: the size of our own partial file for this remote file; 0 for
// anything else.
int64_t ownPartialSize(const QString& path, const std::string& remote) {
    const auto it = partials().find(partialKey(path));
    if (it == partials().end()) return 0;
    const QFileInfo fi(path);
    if (it->second.remote != remote || !fi.exists() || fi.size() != it->second.size ||
        fi.lastModified() != it->second.modified) {
        partials().erase(it);
        return 0;
    }
    return fi.size();
}

// Moves the finished temporary file to its final name (replacing a file of that name);
// when the move fails, copies it. The temporary file is gone afterwards.
bool moveIntoPlace(const QString& tmp, const QString& final) {
    bool ok = std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(final).constData()) == 0;
    if (!ok) {
        ok = CopyFileByStream(tmp, final);
        QFile::remove(tmp);
    }
    return ok;
}

// ---- HTTP naming ------------------------------------------------------------------------

// The name chosen from the final reply's headers and address (system code page bytes).
std::string chooseHttpName(int mode, const std::string& callerName, const std::string& headers,
                           const std::string& url) {
    const std::string dispName = DispositionFileName(headers);
    std::string name;
    switch (mode) {
    case kNameAddExt: {
        std::string ext = FileExtOf(dispName);
        if (ext.empty()) ext = ContentTypeExt(headers);
        if (ext.empty()) ext = UrlFileExt(url);
        name = callerName + ext;
        break;
    }
    case kNameServer:
        name = !dispName.empty() ? dispName : UrlFileName(url);
        if (FileExtOf(name).empty()) name += ContentTypeExt(headers);
        name = UrlEncodePath(name);
        break;
    case kNameServerBase: {
        const std::string server = !dispName.empty() ? dispName : UrlFileName(url);
        name = server.empty() ? callerName : FileNameNoExt(server) + FileExtOf(callerName);
        name = UrlEncodePath(name);
        break;
    }
    default:
        name = callerName;
        break;
    }
    return StripExtQuery(name);
}

// Undoes gzip/deflate content coding while the body streams into the file.
class BodyWriter {
public:
    explicit BodyWriter(QFile& f) : file_(f) {}
    ~BodyWriter() { endInflate(); }

    // The file may hold at most this many bytes (0: no limit); past it the writing fails.
    void setMaxBytes(int64_t max) { maxBytes_ = max; }

    // A new reply (a relocation hop or the final reply) starts: drop what came before.
    void restart(bool decode) {
        endInflate();
        file_.resize(0);
        file_.seek(0);
        written_ = 0;
        first_.clear();
        lead_.clear();
        decided_ = false;
        decode_ = decode;
        coding_.clear();
        failed_ = false;
        tooLarge_ = false;
        overSize_ = false;
        memberEnded_ = false;
        unpacked_ = 0;
    }

    // The reply's Content-Encoding, known once its headers are complete.
    bool needsCoding() const { return !decided_ && lead_.empty(); }
    void setCoding(const std::string& contentEncoding) {
        coding_ = decode_ ? AsciiLowerA(contentEncoding) : std::string();
    }

    void add(const char* data, size_t len) {
        if (failed_) return;
        if (!decided_) {
            lead_.append(data, len);
            if (lead_.size() < 2) return;
            decide();
            std::string pending;
            pending.swap(lead_);
            feed(pending.data(), pending.size());
            return;
        }
        feed(data, len);
    }

    // Flushes a short body that never reached the two bytes needed to decide.
    bool finish() {
        if (!decided_ && !lead_.empty()) {
            std::string pending;
            pending.swap(lead_);
            decided_ = true;
            write(pending.data(), pending.size());
        }
        return !failed_;
    }

    int64_t written() const { return written_; }
    // The decoded body passed the settings' unpack limit (the download failed).
    bool tooLarge() const { return tooLarge_; }
    // The file passed the size it was allowed (the download failed).
    bool overSize() const { return overSize_; }
    const std::string& firstBytes() const { return first_; }

private:
    void decide() {
        decided_ = true;
        const auto b0 = static_cast<unsigned char>(lead_[0]);
        const auto b1 = static_cast<unsigned char>(lead_[1]);
        int bits = 0;
        if (coding_.find("gzip") != std::string::npos && b0 == 0x1F && b1 == 0x8B)
            bits = 16 + MAX_WBITS;
        else if (coding_.find("deflate") != std::string::npos)
            bits = ((b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0) ? MAX_WBITS : -MAX_WBITS;
        gzip_ = bits > MAX_WBITS;
        if (bits != 0) {
            zs_ = std::make_unique<z_stream>();
            *zs_ = z_stream{};
            if (inflateInit2(zs_.get(), bits) != Z_OK) {
                zs_.reset();
                failed_ = true;
            }
        }
    }

    // Every member of a gzip body is decoded; other bytes after the end of the stream are
    // ignored. The decoded size stays within the settings' unpack limit.
    void feed(const char* data, size_t len) {
        if (!zs_) {
            write(data, len);
            return;
        }
        zs_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs_->avail_in = uInt(len);
        char out[32768];
        while (zs_->avail_in > 0 && !failed_) {
            if (memberEnded_) {
                if (!gzip_ || *zs_->next_in != 0x1F) {
                    zs_->avail_in = 0;  // trailing bytes after the stream
                    return;
                }
                if (inflateReset(zs_.get()) != Z_OK) {
                    failed_ = true;
                    return;
                }
                memberEnded_ = false;
            }
            zs_->next_out = reinterpret_cast<Bytef*>(out);
            zs_->avail_out = sizeof out;
            const int rc = inflate(zs_.get(), Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                failed_ = true;
                return;
            }
            const size_t produced = sizeof out - zs_->avail_out;
            unpacked_ += int64_t(produced);
            if (Settings.unpacklimit > 0 && unpacked_ > Settings.unpacklimit) {
                failed_ = tooLarge_ = true;
                return;
            }
            write(out, produced);
            if (rc == Z_STREAM_END) memberEnded_ = true;
            else if (rc == Z_BUF_ERROR && zs_->avail_out != 0) return;
        }
    }

    void write(const char* data, size_t len) {
        if (len == 0) return;
        if (maxBytes_ > 0 && written_ + int64_t(len) > maxBytes_) {
            failed_ = overSize_ = true;
            return;
        }
        if (first_.size() < 4) first_.append(data, std::min<size_t>(len, 4 - first_.size()));
        if (file_.write(data, qint64(len)) != qint64(len)) failed_ = true;
        written_ += int64_t(len);
    }

    void endInflate() {
        if (zs_) inflateEnd(zs_.get());
        zs_.reset();
    }

    QFile& file_;
    std::unique_ptr<z_stream> zs_;
    std::string coding_;
    std::string lead_;
    std::string first_;
    int64_t written_ = 0;
    bool decided_ = false;
    bool decode_ = false;
    bool failed_ = false;
    bool gzip_ = false;
    bool memberEnded_ = false;  // a gzip member ended; another may follow
    bool tooLarge_ = false;
    bool overSize_ = false;
    int64_t unpacked_ = 0;
    int64_t maxBytes_ = 0;
};

// The shared part of the four HTTP download routines.
int httpDownload(bool post, bool tls, QString& Url, const QString& PostData, const QString& Referer,
                 const QString& Folder, const QString& Cookie, bool UrlEncode, bool UseCache,
                 bool ContentCoding, int NamingMode, QString& FileName, int EncodeMode, int64_t MaxBytes = 0) {
    int code = kDownFailed;
    std::string url = NormalizeUrl(WideToGbk(Url));
    if (CheckStop(StopRequest)) return kDownFailed;

    BeginWait();
    std::string referer = NormalizeUrl(Referer.isEmpty() ? WideToGbk(Url) : WideToGbk(Referer));
    if (UrlEncode) {
        url = EncodeUrl(url, EncodeMode);
        referer = EncodeUrl(referer, EncodeMode);
    }
    const std::string cookie = WideToGbk(Cookie);
    const std::string body = WideToGbk(PostData);
    const std::string callerName = WideToGbk(FileName);

    auto setup = [&](HttpClient& c) {
        SetupHttpClient(c, url, referer, cookie, UseCache, ContentCoding, tls);
        c.KeepBody = false;
        if (post) c.Accept = "text/html, application/xhtml+xml, */*";
        SetHttpProxy(c, true);
    };

    // Probe: the headers of the final reply choose the name; the body is not read.
    std::string probeUrl = url;
    std::string chosen;
    bool probing = false;
    bool headerSeen = false;
    std::string finalLocation;
    {
        HttpClient probe;
        setup(probe);
        // The final reply's body is not read; a relocation's is, up to the limit.
        probe.MaxBodyBytes = downloadLimit();
        probe.OnLocationChange = [&](HttpClient& c) {
            probeUrl = c.Location;
            IcsHttpLocationChange(c);
        };
        probe.OnHeaderEnd = [&](HttpClient& c) {
            if (!probing || headerSeen || c.IsRelocation() || c.Location != probeUrl) return;
            try {
                chosen = chooseHttpName(NamingMode, callerName, c.RcvdHeader, probeUrl);
            } catch (...) {
            }
            headerSeen = true;
            c.Abort();
        };
        probing = true;
        try {
            if (post)
                probe.Post(body);
            else
                probe.Get();
        } catch (...) {
        }
        probing = false;
        finalLocation = probe.Location;
        if (probe.Outcome == HttpOutcome::TooLarge) logOverLimit(probe.MaxBodyBytes, GbkToWide(probe.Location));
    }

    if (StartsWithNoCaseA(finalLocation, "ftp://")) {
        Url = GbkToWide(finalLocation);
        EndWait();
        return kDownToFtp;
    }
    if (!headerSeen || CheckStop(StopRequest) || TimedOut) {
        EndWait();
        return kDownFailed;
    }

    // Only a safe base name inside the folder is ever written.
    chosen = SafeFileName(chosen);
    if (chosen.empty()) chosen = SafeFileName(callerName);
    chosen = FitFileName(chosen, int(kTmpSuffix.size()));
    const QString tmpPath = PathInFolder(Folder, GbkToWide(chosen) + kTmpSuffix);
    if (chosen.empty() || tmpPath.isEmpty()) {
        EndWait();
        return kDownFailed;
    }

    // Transfer into name + "._tmp".
    forgetPartial(tmpPath);
    QFile tmp(tmpPath);
    std::string firstBytes;
    int64_t total = 0;
    if (tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The file may be no larger than the settings' download limit, nor than the size
        // the caller was told. The body as received has the same limit (coded bodies of a
        // known size may be a little larger than what they unpack to); a body announced
        // larger is refused at its first bytes, one without length ends where it passes.
        const int64_t settingsLimit = downloadLimit();
        const bool callerLimit = MaxBytes > 0 && MaxBytes <= settingsLimit;
        const int64_t fileLimit = callerLimit ? MaxBytes : settingsLimit;
        const int64_t rawLimit =
            callerLimit && ContentCoding ? std::min(settingsLimit, MaxBytes + MaxBytes / 16 + 65536) : fileLimit;
        bool announcedTooLarge = false;
        BodyWriter writer(tmp);
        writer.setMaxBytes(fileLimit);
        HttpClient client;
        setup(client);
        client.MaxBodyBytes = rawLimit;
        client.OnHeaderBegin = [&](HttpClient& c) {
            writer.restart(ContentCoding);
            announcedTooLarge = false;
            IcsHttpHeaderBegin(c);
        };
        client.OnBodyBytes = [&](HttpClient& c, const char* data, size_t len) {
            if (c.IsRelocation()) return;
            if (c.ContentLength > rawLimit) {
                announcedTooLarge = true;
                c.Abort();
                return;
            }
            if (writer.needsCoding()) writer.setCoding(c.HeaderValue("Content-Encoding"));
            writer.add(data, len);
            if (writer.overSize()) c.Abort();
        };
        bool done = false;
        try {
            done = post ? client.Post(body) : client.Get();
        } catch (...) {
            done = false;
        }
        const bool written = writer.finish();
        if (done && client.Outcome == HttpOutcome::Done && client.StatusCode < 400 && written &&
            !StopRequest && !TimedOut)
            code = kDownStored;
        firstBytes = writer.firstBytes();
        total = writer.written();
        if (writer.tooLarge())
            AppendLog(QStringLiteral("错误：下载的文件解压后超过 %1 字节的上限，已放弃：%2")
                          .arg(Settings.unpacklimit)
                          .arg(QString::fromStdString(MaskUrlPassword(client.Location))),
                      LogColour::Red);
        // A caller that knew the size reports the failure itself.
        const bool overLimit =
            announcedTooLarge || writer.overSize() || client.Outcome == HttpOutcome::TooLarge;
        if (overLimit && !callerLimit) logOverLimit(settingsLimit, GbkToWide(client.Location));
        tmp.close();
        // A failed HTTP transfer is never continued: nothing of it stays.
        if (code != kDownStored) QFile::remove(tmpPath);
    }

    if (code == kDownStored) {
        try {
            if (NamingMode == kNameAddExt || NamingMode == kNameServer) {
                const std::string magic = total > 4 ? MagicFileExt(firstBytes) : std::string();
                if (!magic.empty()) chosen = FitFileName(changeFileExt(chosen, magic));
            }
            QString finalPath = PathInFolder(Folder, GbkToWide(chosen));
            if (!finalPath.isEmpty() && QFileInfo::exists(finalPath)) {
                const std::string caller = SafeFileName(callerName);
                if (!caller.empty()) {
                    const std::string renamed = FitFileName(SafeFileName(changeFileExt(caller, FileExtOf(chosen))));
                    if (!renamed.empty()) {
                        chosen = renamed;
                        finalPath = PathInFolder(Folder, GbkToWide(chosen));
                    }
                }
            }
            if (finalPath.isEmpty() || !moveIntoPlace(tmpPath, finalPath)) code = kDownFailed;
        } catch (...) {
            code = kDownFailed;
        }
    }
    if (code == kDownStored) FileName = GbkToWide(chosen);
    EndWait();
    return code;
}

// ---- FTP naming -------------------------------------------------------------------------

std::string chooseFtpName(int mode, const std::string& callerName, const std::string& remotePath) {
    const std::string remote = SafeFileName(remotePath);
    switch (mode) {
    case kNameAddExt: return callerName + FileExtOf(remote);
    case kNameServer: return remote;
    case kNameServerBase: return FileNameNoExt(remote) + FileExtOf(callerName);
    default: return callerName;
    }
}

std::string localChosen(int mode, const std::string& callerName, const std::string& source) {
    switch (mode) {
    case kNameAddExt: return callerName + FileExtOf(source);
    case kNameServer: return source;
    case kNameServerBase: return FileNameNoExt(source) + UrlFileExt(callerName);
    default: return callerName;
    }
}

}  // namespace

int HttpGetFile(QString& Url, const QString& Referer, const QString& Folder, const QString& Cookie,
                bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode, QString& FileName,
                int EncodeMode, int64_t MaxBytes) {
    return httpDownload(false, false, Url, QString(), Referer, Folder, Cookie, UrlEncode, UseCache,
                        ContentCoding, NamingMode, FileName, EncodeMode, MaxBytes);
}

int HttpsGetFile(QString& Url, const QString& Referer, const QString& Folder, const QString& Cookie,
                 bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode, QString& FileName,
                 int EncodeMode, int64_t MaxBytes) {
    return httpDownload(false, true, Url, QString(), Referer, Folder, Cookie, UrlEncode, UseCache,
                        ContentCoding, NamingMode, FileName, EncodeMode, MaxBytes);
}

int HttpPostFile(QString& Url, const QString& PostData, const QString& Referer, const QString& Folder,
                 const QString& Cookie, bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode,
                 QString& FileName, int EncodeMode) {
    return httpDownload(true, false, Url, PostData, Referer, Folder, Cookie, UrlEncode, UseCache,
                        ContentCoding, NamingMode, FileName, EncodeMode);
}

int HttpsPostFile(QString& Url, const QString& PostData, const QString& Referer, const QString& Folder,
                  const QString& Cookie, bool UrlEncode, bool UseCache, bool ContentCoding, int NamingMode,
                  QString& FileName, int EncodeMode) {
    return httpDownload(true, true, Url, PostData, Referer, Folder, Cookie, UrlEncode, UseCache,
                        ContentCoding, NamingMode, FileName, EncodeMode);
}

bool FtpGetFile(const QString& Url, const QString& Folder, int NamingMode, QString& FileName) {
    const FtpUrlParts parts = SplitFtpUrl(Url);
    if (parts.host.isEmpty()) return false;
    const std::string host = parts.host.toStdString();
    const std::string port = parts.port.toStdString();
    const std::string user = parts.user.toStdString();
    const std::string password = parts.password.toStdString();
    const std::string remotePath = WideToGbk(parts.path);

    FtpClient& client = PooledFtpClient();
    BeginWait();

    // A connection to another server or account is closed first.
    if (client.Connected() && !client.SameAccount(host, port, user, password)) {
        client.Abort();
        client.Quit();
    }
    if (!client.Connected()) {
        client.HostName = host;
        client.Port = port;
        client.UserName = user;
        client.PassWord = password;
        client.TimeoutSecs = ReadTimeout;
        SetFtpProxy(client, true);
        client.Passive = FtpPassive;
        bool loggedIn = false;
        try {
            loggedIn = client.Login();
        } catch (...) {
            loggedIn = false;
        }
        if (!loggedIn) {
            EndWait();
            return false;
        }
    }
    // The mode follows FtpPassive on every transfer, so the switch after a failure
    // takes effect even while the control connection stays open.
    client.Passive = FtpPassive;
    client.MaxFileBytes = downloadLimit();

    const std::string chosen =
        FitFileName(SafeFileName(chooseFtpName(NamingMode, WideToGbk(FileName), remotePath)), int(kTmpSuffix.size()));
    const QString finalPath = chosen.empty() ? QString() : PathInFolder(Folder, GbkToWide(chosen));
    const QString tmpPath = chosen.empty() ? QString() : PathInFolder(Folder, GbkToWide(chosen) + kTmpSuffix);
    if (finalPath.isEmpty() || tmpPath.isEmpty()) {
        EndWait();
        return false;
    }

    const std::string remoteKey = host + "\n" + port + "\n" + user + "\n" + remotePath;
    const int64_t resumeAt = ownPartialSize(tmpPath, remoteKey);
    bool ok = false;
    try {
        ok = client.Get(remotePath, tmpPath, resumeAt);
    } catch (...) {
        ok = false;
    }
    if (ok) {
        forgetPartial(tmpPath);
        ok = moveIntoPlace(tmpPath, finalPath);
    } else if (client.TooLarge) {
        // A file past the limit is never continued: nothing of it stays.
        forgetPartial(tmpPath);
        QFile::remove(tmpPath);
        logOverLimit(client.MaxFileBytes, Url);
    } else if (client.CurlCode == CURLE_BAD_DOWNLOAD_RESUME) {
        // The remote file is shorter than our partial copy: start over next time.
        forgetPartial(tmpPath);
        QFile::remove(tmpPath);
    } else {
        rememberPartial(tmpPath, remoteKey);
        if (QFileInfo(tmpPath).size() == 0) QFile::remove(tmpPath);  // nothing to continue
    }
    if (ok)
        FileName = GbkToWide(chosen);
    else
        FtpPassive = !FtpPassive;
    EndWait();
    return ok;
}

bool DownloadFile(const DownloadRuleView& Rule, const QString& Url, const QString& Referer,
                  const QString& Folder, int NamingMode, QString& FileName, bool allowLocal) {
    if (Rule.accessdelay > 0) WaitPumping(int64_t(Rule.accessdelay) * 1000);
    logLine(QStringLiteral("执行：开始下载文件：\r\n") + kSixBlanks + maskedForLog(Url), DownloadLogColor::Black);

    const std::string real = DecodeDownloaderLink(WideToGbk(Url));
    if (real.empty()) {
        logLine(QStringLiteral("状态：文件网址解码失败"), DownloadLogColor::Green);
        return false;
    }
    QString realW = GbkToWide(real);
    if (realW != Url)
        logLine(QStringLiteral("执行：文件网址解析：\r\n") + kSixBlanks + maskedForLog(realW), DownloadLogColor::Green);

    FileName = AsciiLowerW(FileName);

    // A local source: copied only when the user typed the address.
    if (IsLocalAddress(real)) {
        if (!allowLocal) return false;
        const QString source = GbkToWide(LocalPathOf(real));
        const std::string sourceName = WideToGbk(QFileInfo(source).fileName());
        const std::string chosen = FitFileName(SafeFileName(localChosen(NamingMode, WideToGbk(FileName), sourceName)));
        const QString target = chosen.empty() ? QString() : PathInFolder(Folder, GbkToWide(chosen));
        if (target.isEmpty() || !CopyFileByStream(source, target)) return false;
        FileName = GbkToWide(chosen);
        return true;
    }

    if (StartsWithNoCaseA(real, "ftp://")) return FtpGetFile(realW, Folder, NamingMode, FileName);

    // Addresses from pages are fetched over http and https only (no scheme means http).
    if (HasUrlScheme(real) && !IsFollowableUrl(real)) return false;

    const bool tls = StartsWithNoCaseA(real, "https://") || Rule.usessl;
    const std::string query = UrlQueryPart(real);
    int code = kDownFailed;
    if (Rule.usegetpost && !TrimA(query).empty()) {
        const QString postData = GbkToWide(query);
        code = tls ? HttpsPostFile(realW, postData, Referer, Folder, Rule.lgcookies, Rule.isurlencode,
                                   Rule.cachecontrol, Rule.Compresspage, NamingMode, FileName, Rule.charset)
                   : HttpPostFile(realW, postData, Referer, Folder, Rule.lgcookies, Rule.isurlencode,
                                  Rule.cachecontrol, Rule.Compresspage, NamingMode, FileName, Rule.charset);
    } else {
        code = tls ? HttpsGetFile(realW, Referer, Folder, Rule.lgcookies, Rule.isurlencode, Rule.cachecontrol,
                                  Rule.Compresspage, NamingMode, FileName, Rule.charset)
                   : HttpGetFile(realW, Referer, Folder, Rule.lgcookies, Rule.isurlencode, Rule.cachecontrol,
                                 Rule.Compresspage, NamingMode, FileName, Rule.charset);
    }
    switch (code) {
    case kDownStored: return true;
    case kDownToFtp: return FtpGetFile(realW, Folder, NamingMode, FileName);
    default: return false;
    }
}

DownloadRuleView DownloadRuleOf(const TRDataCj& Cj) {
    DownloadRuleView r;
    r.accessdelay = Cj.accessdelay;
    r.lgcookies = Cj.lgcookies;
    r.isurlencode = Cj.isurlencode;
    r.cachecontrol = Cj.cachecontrol;
    r.Compresspage = Cj.Compresspage;
    r.charset = Cj.charset;
    r.usegetpost = Cj.usegetpost;
    r.usessl = Cj.usessl;
    return r;
}

bool DownloadFile(const TRDataFile& Article, const QString& Url, const QString& Referer,
                  const QString& Folder, int NamingMode, QString& FileName, bool allowLocal) {
    return DownloadFile(DownloadRuleOf(Article.Cj), Url, Referer, Folder, NamingMode, FileName, allowLocal);
}

}  // namespace mk
