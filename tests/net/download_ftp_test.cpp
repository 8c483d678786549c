// FTP downloads with the pooled client against a real local FTP server: naming, the
// kept connection, resume of our own partial file, the passive/active switch after a
// failure, login failures and masked passwords.
#include "net/download.h"

#include "fixtures/ftp_server.h"
#include "fixtures/log_recorder.h"
#include "fixtures/temp_dir.h"
#include "net/ftp.h"
#include "net/http.h"
#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>
#include "fixtures/request_state.h"
#include "fixtures/file_util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mk;
using mktest::readAll;
using mktest::writeFile;
using mktest::FtpServer;
using mktest::FtpServerOptions;

namespace {

QByteArray pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char('a' + (i * 7 + i / 251) % 26);
    return b;
}

int countPrefix(const QStringList& lines, const QString& prefix) {
    int n = 0;
    for (const QString& l : lines)
        if (l.startsWith(prefix)) ++n;
    return n;
}

// Calls a function at the first progress report.
class ProgressSink : public RequestEventSink {
public:
    void SetProgress(int p) override {
        progress = p;
        if (onProgress) onProgress();
    }
    int Progress() const override { return progress; }
    void SetStatus(const QString&) override {}
    int progress = 0;
    std::function<void()> onProgress;
};

// A named pipe that a thread fills with bytes without end once a reader opens it, until
// the reader closes it, the object goes away or `cap` bytes are out (a guard for the test
// machine). A server serving it announces no size.
class EndlessFifo {
public:
    EndlessFifo(const QString& path, uint64_t cap) {
        const QByteArray p = QFile::encodeName(path);
        if (::mkfifo(p.constData(), 0644) != 0) return;
        ok_ = true;
        thread_ = std::thread([this, p, cap] { run(p, cap); });
    }
    ~EndlessFifo() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }
    uint64_t written() const { return written_; }

private:
    void run(const QByteArray& path, uint64_t cap) {
        // A closed reading side gives EPIPE, not a signal that ends the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = -1;
        while (!stop_ && fd < 0) {
            fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);  // fails until a reader opens
            if (fd < 0) ::usleep(2000);
        }
        if (fd < 0) return;
        const std::string block(64 << 10, 'f');
        while (!stop_ && written_ < cap) {
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            const ssize_t n = ::write(fd, block.data(), size_t(std::min<uint64_t>(block.size(), cap - written_)));
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) break;
            written_ += uint64_t(n);
        }
        ::close(fd);
    }
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> written_{0};
    std::thread thread_;
};

class DownloadFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        mktest::ResetRequestState();
        FtpPassive = true;
        folder = tmp.path() + "/";
    }
    void TearDown() override {
        SetRequestEventSink(nullptr);
        DownloadLogHook = nullptr;
        FreeFtpClients();
        StopRequest = false;
        FtpPassive = true;
        Settings.downloadlimit = int64_t(1) << 30;
        EXPECT_FALSE(Waiting);
    }

    mktest::TempDir tmp;
    QString folder;
};

TEST_F(DownloadFtpTest, RemoteFileIsStoredByNamingMode) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("pub/data.v1/Archive.ZIP", "zip bytes"));
    struct Case {
        int mode;
        QString caller;
        QString expected;
    } cases[] = {
        {kNameKeep, "mine.bin", "mine.bin"},
        {kNameAddExt, "a1", "a1.ZIP"},
        // The remote path's folders never become local folders.
        {kNameServer, "x", "Archive.ZIP"},
        {kNameServerBase, "b.dat", "Archive.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QString name = c.caller;
        ASSERT_TRUE(FtpGetFile(ftp.url("pub/data.v1/Archive.ZIP"), folder, c.mode, name));
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(readAll(folder + c.expected), QByteArray("zip bytes"));
        EXPECT_FALSE(QFileInfo::exists(folder + c.expected + "._tmp"));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
    // The file is retrieved relative to the login folder, without a folder change.
    const QStringList cmds = ftp.commands();
    EXPECT_EQ(countPrefix(cmds, "CWD"), 0);
    EXPECT_EQ(countPrefix(cmds, "RETR pub/data.v1/Archive.ZIP"), 4);
}

TEST_F(DownloadFtpTest, PooledClientStaysLoggedInBetweenDownloads) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("a.txt", "A"));
    ASSERT_TRUE(ftp.putFile("b.txt", "B"));
    QString a = "a.txt", b = "b.txt";
    ASSERT_TRUE(FtpGetFile(ftp.url("a.txt"), folder, kNameKeep, a));
    ASSERT_TRUE(FtpGetFile(ftp.url("b.txt"), folder, kNameKeep, b));
    EXPECT_EQ(FtpClients.size(), 1u);
    EXPECT_EQ(countPrefix(ftp.commands(), "USER "), 1);

    // Another account on another server: the pooled client logs in there.
    FtpServerOptions other;
    other.user = "second";
    other.password = "pw2";
    FtpServer ftp2(other);
    ASSERT_TRUE(ftp2.ok()) << ftp2.error().toStdString();
    ASSERT_TRUE(ftp2.putFile("c.txt", "C"));
    QString c = "c.txt";
    ASSERT_TRUE(FtpGetFile(ftp2.url("c.txt"), folder, kNameKeep, c));
    EXPECT_EQ(readAll(folder + "c.txt"), QByteArray("C"));
    EXPECT_EQ(FtpClients.size(), 1u);

    FreeFtpClients();
    EXPECT_TRUE(FtpClients.empty());
}

TEST_F(DownloadFtpTest, ResumesOnlyItsOwnPartialFile) {
    FtpServerOptions slow;
    slow.sendRate = 64 * 1024;
    FtpServer ftp(slow);
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    const QByteArray content = pattern(256 * 1024);
    ASSERT_TRUE(ftp.putFile("big.bin", content));

    // First attempt: stopped at the first progress report, leaving a partial file.
    ProgressSink sink;
    sink.onProgress = [] { StopRequest = true; };
    SetRequestEventSink(&sink);
    QString name = "big.bin";
    EXPECT_FALSE(FtpGetFile(ftp.url("big.bin"), folder, kNameKeep, name));
    SetRequestEventSink(nullptr);
    StopRequest = false;
    const qint64 partial = QFileInfo(folder + "big.bin._tmp").size();
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, content.size());
    EXPECT_FALSE(QFileInfo::exists(folder + "big.bin"));

    // Second attempt continues at the partial size; the event loop keeps running
    // while the (slowed) rest arrives.
    bool timerFired = false;
    QTimer::singleShot(50, [&] { timerFired = true; });
    EXPECT_TRUE(FtpGetFile(ftp.url("big.bin"), folder, kNameKeep, name));
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(ftp.commands().contains("REST " + QString::number(partial)));
    EXPECT_EQ(readAll(folder + "big.bin"), content);
    EXPECT_FALSE(QFileInfo::exists(folder + "big.bin._tmp"));
}

TEST_F(DownloadFtpTest, UnrelatedFilesOfTheSameNameAreNeverAppendedTo) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("f.txt", "fresh content"));
    ASSERT_TRUE(ftp.putFile("g.txt", "other content"));
    // An older file under the final name and a "._tmp" that no download of ours left.
    ASSERT_TRUE(writeFile(folder + "f.txt", "OLD"));
    ASSERT_TRUE(writeFile(folder + "g.txt._tmp", "STRANGER"));

    QString f = "f.txt", g = "g.txt";
    ASSERT_TRUE(FtpGetFile(ftp.url("f.txt"), folder, kNameKeep, f));
    ASSERT_TRUE(FtpGetFile(ftp.url("g.txt"), folder, kNameKeep, g));
    EXPECT_EQ(readAll(folder + "f.txt"), QByteArray("fresh content"));
    EXPECT_EQ(readAll(folder + "g.txt"), QByteArray("other content"));
    EXPECT_EQ(countPrefix(ftp.commands(), "REST"), 0);
}

TEST_F(DownloadFtpTest, PartialOfAnotherRemoteFileIsNotContinued) {
    FtpServerOptions slow;
    slow.sendRate = 64 * 1024;
    FtpServer ftp(slow);
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("one/same.bin", pattern(256 * 1024)));
    ASSERT_TRUE(ftp.putFile("two/same.bin", "second file"));

    ProgressSink sink;
    sink.onProgress = [] { StopRequest = true; };
    SetRequestEventSink(&sink);
    QString name = "same.bin";
    EXPECT_FALSE(FtpGetFile(ftp.url("one/same.bin"), folder, kNameKeep, name));
    SetRequestEventSink(nullptr);
    StopRequest = false;
    ASSERT_GT(QFileInfo(folder + "same.bin._tmp").size(), 0);

    EXPECT_TRUE(FtpGetFile(ftp.url("two/same.bin"), folder, kNameKeep, name));
    EXPECT_EQ(readAll(folder + "same.bin"), QByteArray("second file"));
    EXPECT_EQ(countPrefix(ftp.commands(), "REST"), 0);
}

// A remote file brings no more than the size the server announced (SIZE), nor than the
// settings' download limit: a file announced larger than the limit and one from a server
// that announces no size and never stops sending fail, leave nothing in the folder (no
// "._tmp" to continue) and say once in the work log that they passed the limit, the
// password masked; a file that grows past its announced size while it is sent is stored
// as announced, whether or not the server still sends when we stop reading (then it
// reports the transfer as broken off), and a file of exactly the limit is stored. Not
// one byte past the limit ever reaches the file (seen through the "._tmp" file, held
// open from before the download until after it has been removed).
TEST_F(DownloadFtpTest, TransferEndsAtTheAnnouncedSizeOrTheLimit) {
    const int64_t limit = int64_t(1) << 20;
    const uint64_t cap = uint64_t(128) << 20;  // what the old road would have swallowed
    struct Case {
        const char* what;
        int sendRate;      // of the server; 0: unlimited
        int64_t size;      // of the remote file (a sparse one); -1: an endless pipe, no SIZE
        int64_t grows;     // bytes appended to the remote file at the first progress report
        int shortBy;       // the server announces the file this much smaller than it sends
        bool stored;
        int64_t storedSize;
    } cases[] = {
        {"announced larger than the limit", 0, int64_t(64) << 20, 0, 0, false, 0},
        // Stored as announced: the bytes that came after are not read.
        {"grows past its announced size", 256 * 1024, 128 * 1024, 512 * 1024, 0, true, 128 * 1024},
        // Grown before it is sent: the server is still sending when we stop reading.
        {"sent past its announced size", 256 * 1024, 640 * 1024, 0, 512 * 1024, true, 128 * 1024},
        // (a pipe is sent without sendfile(), as a slowed server sends)
        {"no size and no end", 32 << 20, -1, 0, 0, false, 0},
        {"exactly the limit", 0, limit, 0, 0, true, limit},
    };
    Settings.downloadlimit = limit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServerOptions opt;
        opt.sendRate = c.sendRate;
        opt.announceSize = c.size >= 0;
        opt.sizeShortBy = c.shortBy;
        FtpServer ftp(opt);
        ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
        const QString remote = ftp.root() + "/f.bin";
        std::unique_ptr<EndlessFifo> fifo;
        if (c.size < 0) {
            fifo = std::make_unique<EndlessFifo>(remote, cap);
            ASSERT_TRUE(fifo->ok());
        } else {
            QFile f(remote);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(c.size));
        }
        ProgressSink sink;
        bool grown = false;
        sink.onProgress = [&] {
            if (c.grows <= 0 || grown) return;
            grown = true;
            QFile f(remote);
            ASSERT_TRUE(f.open(QIODevice::Append) && f.write(QByteArray(int(c.grows), 'g')) == c.grows);
        };
        SetRequestEventSink(&sink);
        mktest::LogRecorder log;

        QString name = "f.bin";
        const mktest::HeldFile held(folder + "f.bin._tmp");
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(FtpGetFile(ftp.url("f.bin"), folder, kNameKeep, name), c.stored);
        SetRequestEventSink(nullptr);
        EXPECT_LE(held.size(), limit);
        if (fifo) {
            EXPECT_LT(fifo->written(), uint64_t(48) << 20);
        }
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.stored ? QStringList{"f.bin"} : QStringList{}) << left.join(' ').toStdString();
        if (c.stored) {
            EXPECT_EQ(QFileInfo(folder + "f.bin").size(), c.storedSize);
            EXPECT_TRUE(log.entries.empty());
            EXPECT_EQ(countPrefix(ftp.commands(), "SIZE"), 1);
        } else {
            EXPECT_EQ(log.entries.size(), 1u);
        }
        if (!c.stored && !log.entries.empty()) {
            const QString line = log.entries[0].text;
            EXPECT_TRUE(line.startsWith(QStringLiteral("错误：下载的文件超过 %1 字节的上限，已放弃：").arg(limit)))
                << line.toStdString();
            EXPECT_TRUE(line.contains(ftp.user() + ":***@127.0.0.1")) << line.toStdString();
            EXPECT_FALSE(line.contains(ftp.password())) << line.toStdString();
            EXPECT_EQ(log.entries[0].bgr, LogColour::Red);
        }
        QFile::remove(folder + "f.bin");
        FreeFtpClients();
    }
}

TEST_F(DownloadFtpTest, FailingEventHandlerLeavesThePooledClientUsable) {
    FtpServerOptions slow;
    slow.sendRate = 64 * 1024;
    FtpServer ftp(slow);
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("big.bin", pattern(256 * 1024)));
    ASSERT_TRUE(ftp.putFile("s.txt", "small"));

    // The window's progress display fails at the first report, mid-transfer.
    ProgressSink sink;
    bool thrown = false;
    sink.onProgress = [&] {
        if (thrown) return;
        thrown = true;
        throw std::runtime_error("window gone");
    };
    SetRequestEventSink(&sink);
    QString name = "big.bin";
    EXPECT_FALSE(FtpGetFile(ftp.url("big.bin"), folder, kNameKeep, name));
    SetRequestEventSink(nullptr);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(WaitDepth(), 0);
    EXPECT_EQ(CurlJobsRunning(), 0u);

    // The pooled client holds no transfer any more: aborting it has nothing to end.
    ASSERT_EQ(FtpClients.size(), 1u);
    std::vector<FtpState> states;
    FtpClients[0]->OnStateChange = [&](FtpState s) { states.push_back(s); };
    FtpClients[0]->Abort();
    EXPECT_TRUE(std::find(states.begin(), states.end(), FtpState::Abort) == states.end());
    FtpClients[0]->OnStateChange = IcsFtpStateChange;

    QString small = "s.txt";
    EXPECT_TRUE(FtpGetFile(ftp.url("s.txt"), folder, kNameKeep, small));
    EXPECT_EQ(readAll(folder + "s.txt"), QByteArray("small"));
}

TEST_F(DownloadFtpTest, FailedTransferSwitchesBetweenPassiveAndActive) {
    struct Case {
        const char* what;
        bool allowPassive;
        bool startPassive;
    } cases[] = {
        {"server refuses passive", false, true},
        {"server refuses active", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServerOptions opt;
        opt.allowPassive = c.allowPassive;
        opt.allowActive = !c.allowPassive;
        FtpServer ftp(opt);
        ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
        ASSERT_TRUE(ftp.putFile("m.txt", "mode test"));
        FtpPassive = c.startPassive;

        QString name = "m.txt";
        EXPECT_FALSE(FtpGetFile(ftp.url("m.txt"), folder, kNameKeep, name));
        EXPECT_EQ(FtpPassive, !c.startPassive);
        // The next download uses the other mode, on the same open connection.
        EXPECT_TRUE(FtpGetFile(ftp.url("m.txt"), folder, kNameKeep, name));
        EXPECT_EQ(FtpPassive, !c.startPassive);
        EXPECT_EQ(readAll(folder + "m.txt"), QByteArray("mode test"));
        EXPECT_EQ(countPrefix(ftp.commands(), "USER "), 1);
        QFile::remove(folder + "m.txt");
        FreeFtpClients();
    }
}

TEST_F(DownloadFtpTest, LoginAndAddressFailuresReturnFalse) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("f.zip", "x"));
    const QString port = QString::number(ftp.port());
    struct Case {
        const char* what;
        QString url;
    } cases[] = {
        {"wrong password", "ftp://" + ftp.user() + ":wrong@127.0.0.1:" + port + "/f.zip"},
        {"user information without a colon", "ftp://" + ftp.user() + "@127.0.0.1:" + port + "/f.zip"},
        {"no slash after the host", "ftp://" + ftp.user() + ":" + ftp.password() + "@127.0.0.1:" + port},
        {"missing remote file", ftp.url("nope.zip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString name = "f.zip";
        EXPECT_FALSE(FtpGetFile(c.url, folder, kNameKeep, name));
        EXPECT_EQ(name, "f.zip");
        EXPECT_FALSE(QFileInfo::exists(folder + "f.zip"));
    }
}

TEST_F(DownloadFtpTest, PasswordsAreMaskedInTheWorkLog) {
    FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("f.zip", "x"));
    QStringList lines;
    DownloadLogHook = [&](const QString& text, DownloadLogColor) { lines << text; };
    DownloadRuleView rule;

    QString name = "f.zip";
    EXPECT_TRUE(DownloadFile(rule, ftp.url("f.zip"), QString(), folder, kNameKeep, name));
    // A download-manager link that carries the address is masked after decoding too.
    const QString link =
        "qqdl://" + QString::fromLatin1(ftp.url("f.zip").toUtf8().toBase64());
    EXPECT_TRUE(DownloadFile(rule, link, QString(), folder, kNameKeep, name));
    ASSERT_EQ(lines.size(), 3);
    for (const QString& l : lines) {
        EXPECT_FALSE(l.contains(ftp.password())) << l.toStdString();
    }
    EXPECT_TRUE(lines[0].contains(ftp.user() + ":***@127.0.0.1")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].contains(ftp.user() + ":***@127.0.0.1")) << lines[2].toStdString();
}

TEST_F(DownloadFtpTest, ProxySettingsOfTheClient) {
    Settings.proxyURL = "proxy.example";
    Settings.proxyport = 3128;
    Settings.proxyuser = "pu";
    Settings.proxypwd = "pp";
    struct Case {
        int isproxy;
        bool useProxy;
        ProxyConfig::Kind kind;
        bool tunnelAuth;
    } cases[] = {
        {0, true, ProxyConfig::Kind::None, false},
        {1, true, ProxyConfig::Kind::Http, true},
        {2, true, ProxyConfig::Kind::Socks5, false},
        {3, true, ProxyConfig::Kind::Socks5, false},
        {1, false, ProxyConfig::Kind::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isproxy);
        Settings.isproxy = c.isproxy;
        FtpClient client;
        SetFtpProxy(client, c.useProxy);
        EXPECT_EQ(client.Proxy.kind, c.kind);
        EXPECT_EQ(client.TunnelAuthAuto, c.tunnelAuth);
        if (c.kind != ProxyConfig::Kind::None) {
            EXPECT_EQ(client.Proxy.host, "proxy.example");
            EXPECT_EQ(client.Proxy.port, 3128);
            EXPECT_EQ(client.Proxy.user, "pu");
        }
    }
    // A blank proxy user: no tunnel authentication; an unknown type leaves the client as it was.
    Settings.isproxy = 1;
    Settings.proxyuser = "  ";
    FtpClient client;
    SetFtpProxy(client, true);
    EXPECT_FALSE(client.TunnelAuthAuto);
    Settings.isproxy = 7;
    SetFtpProxy(client, true);
    EXPECT_EQ(client.Proxy.kind, ProxyConfig::Kind::Http);
    Settings.isproxy = 0;
    Settings.proxyuser.clear();
    Settings.proxypwd.clear();
    Settings.proxyURL.clear();
}

}  // namespace
