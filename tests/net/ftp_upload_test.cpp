// FTP upload of attachments: the remote folder, one job's decisions over a scripted
// session, and the driver with its worker against a real local FTP server (folders made
// on the way, the kept connection, the passive/active switch, a stop during a slow upload,
// the watchdog running out on an upload the server stops taking).
#include "net/ftp_upload.h"

#include "common/settings.h"
#include "fixtures/file_util.h"
#include "fixtures/ftp_server.h"
#include "fixtures/log_recorder.h"
#include "fixtures/request_state.h"
#include "fixtures/temp_dir.h"
#include "net/ftp.h"
#include "net/http.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

using namespace mk;
using mktest::FtpServer;
using mktest::FtpServerOptions;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A session whose server is a map of remote files, recording the calls.
class ScriptedSession : public FtpSession {
public:
    bool Connected() const override { return connected; }
    const FtpUploadLogin& Login() const override { return login; }
    bool Connect(const FtpUploadLogin& l) override {
        calls << "connect";
        login = l;
        connected = connectOk;
        return connected;
    }
    void Quit() override {
        calls << "quit";
        connected = false;
    }
    bool EnterFolder(const std::string& path, bool create) override {
        calls << QString::fromStdString((create ? "mkd " : "cwd ") + path);
        if (path == "/") return true;
        if (folders.count(path)) return true;
        if (create && !refuseFolder.count(path)) {
            folders.insert(path);
            return true;
        }
        return false;
    }
    int64_t Size(const std::string&, const std::string& name) override {
        const auto it = remote.find(name);
        return it == remote.end() ? -1 : static_cast<int64_t>(it->second.size());
    }
    bool Send(const QString& local, const std::string&, const std::string& name, int64_t offset) override {
        calls << QString("send %1 @%2").arg(QString::fromStdString(name)).arg(offset);
        if (failSends.count(name)) return false;
        QFile f(local);
        if (!f.open(QIODevice::ReadOnly)) return false;
        f.seek(offset);
        const QByteArray rest = f.readAll();
        std::string& r = remote[name];
        if (offset == 0) r.clear();
        r += rest.toStdString();
        return true;
    }

    bool connected = false;
    bool connectOk = true;
    FtpUploadLogin login;
    std::set<std::string> folders;
    std::set<std::string> refuseFolder;
    std::map<std::string, std::string> remote;
    std::set<std::string> failSends;
    QStringList calls;
};

struct JobRun {
    FtpUploadResult result;
    QStringList logs;
};

// The status bar of the main window: every status text in order.
class StatusSink : public RequestEventSink {
public:
    StatusSink() { SetRequestEventSink(this); }
    ~StatusSink() override { SetRequestEventSink(nullptr); }
    void SetProgress(int p) override { progress = p; }
    int Progress() const override { return progress; }
    void SetStatus(const QString& text) override { texts << text; }
    int progress = 0;
    QStringList texts;
};

QStringList Texts(std::initializer_list<FtpSessionStatus> statuses) {
    QStringList out;
    for (FtpSessionStatus s : statuses) out << FtpStatusText(s);
    return out;
}

JobRun RunJob(FtpUploadJob job, ScriptedSession& session) {
    std::atomic<bool> abort{false};
    JobRun run;
    run.result = UploadFileList(std::move(job), session, abort, [&run](FtpUploadEvent e) {
        if (e.kind == FtpUploadEvent::Log) run.logs << e.text;
    });
    return run;
}

}  // namespace

TEST(FtpRemoteFolder, ShapesDatesAndRefusals) {
    const QDateTime at(QDate(2023, 12, 5), QTime(8, 0));
    struct Case { const char* pathfile; int ymupdir; const char* folder; bool valid; };
    const Case cases[] = {
        {"", 0, "/", true},
        {"site\\img", 3, "/site/img/2023/12/05/", true},
        {"/up/", 1, "/up/202312/", true},
        {"up", 2, "/up/202312/05/", true},
        {"up", 4, "/up/2023/1205/", true},
        {"up", 7, "/up/", true},
        {"a:b", 0, "/a:b/", false},
        {"a//b", 0, "/a//b/", false},
        {"../etc", 0, "/../etc/", false},
        {"a/./b", 0, "/a/./b/", false},
        {"a|b", 0, "/a|b/", false},
    };
    for (const Case& c : cases) {
        bool valid = !c.valid;
        EXPECT_EQ(FtpRemoteFolder(QString::fromUtf8(c.pathfile), c.ymupdir, at, &valid), QString::fromUtf8(c.folder))
            << c.pathfile;
        EXPECT_EQ(valid, c.valid) << c.pathfile;
    }
}

class FtpJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        job.remoteFolder = "/up/";
        job.localFolder = dir.path() + "/";
        job.tryCount = 2;
        job.retriesLeft = 2;
        session.folders.insert("/up/");
    }
    mktest::TempDir dir;
    FtpUploadJob job;
    ScriptedSession session;
};

TEST_F(FtpJobTest, EachFileIsLookedUpBySizeFirst) {
    WriteFile(dir.file("same.jpg"), "12345");
    WriteFile(dir.file("small.jpg"), "123456");
    WriteFile(dir.file("large.jpg"), "12");
    WriteFile(dir.file("new.jpg"), "abc");
    session.remote = {{"same.jpg", "12345"}, {"small.jpg", "XYZ"}, {"large.jpg", "longer"}};
    job.files = {"http://t/a/new.jpg", "http://t/a/large.jpg", "http://t/a/small.jpg", "http://t/a/same.jpg"};
    const JobRun run = RunJob(job, session);
    EXPECT_TRUE(run.result.ok);
    EXPECT_TRUE(run.result.files.isEmpty());
    EXPECT_EQ(run.result.retriesLeft, 2);
    EXPECT_EQ(session.remote["same.jpg"], "12345");
    EXPECT_EQ(session.remote["small.jpg"], "123456");  // someone else's smaller file: replaced
    EXPECT_EQ(session.remote["large.jpg"], "12");      // larger: replaced
    EXPECT_EQ(session.remote["new.jpg"], "abc");
    EXPECT_TRUE(run.logs.contains(QStringLiteral("状态：文件已存在")));
    EXPECT_FALSE(session.calls.filter("@").filter("@3").size());  // nothing appended
    EXPECT_TRUE(run.logs.contains(QStringLiteral("状态：成功上传文件为：\r\n      /up/large.jpg (2 字节)")));
}

TEST_F(FtpJobTest, OnlyAnUploadThisCallBeganIsResumed) {
    WriteFile(dir.file("big.bin"), "0123456789");
    session.remote = {{"big.bin", "0123"}};
    job.files = {"http://t/big.bin"};
    job.started = {"big.bin"};
    const JobRun run = RunJob(job, session);
    EXPECT_TRUE(run.result.ok);
    EXPECT_EQ(session.remote["big.bin"], "0123456789");
    EXPECT_TRUE(session.calls.contains("send big.bin @4"));
    EXPECT_TRUE(run.logs.contains(QStringLiteral("状态：开始续传文件")));
    EXPECT_TRUE(run.logs.contains(QStringLiteral("状态：成功上传文件为：\r\n      /up/big.bin (6 字节)")));
}

TEST_F(FtpJobTest, FailuresAndTheirCounters) {
    WriteFile(dir.file("a.jpg"), "aaa");
    WriteFile(dir.file("b.jpg"), "bbb");
    struct Case {
        const char* name;
        int retriesLeft;
        bool forcepost;
        bool ok;
        int filesLeft;
        int retriesAfter;
        const char* lastLog;
    };
    const Case cases[] = {
        {"attempts left: the job ends, the driver retries", 2, false, false, 2, 1, "错误：附件FTP上传失败"},
        {"last attempt, no forcepost", 1, false, false, 2, 0, "错误：附件FTP上传失败"},
        {"last attempt, forcepost skips the file", 1, true, false, 1, 2, "提示：已启用强制发布，继续执行"},
    };
    for (const Case& c : cases) {
        ScriptedSession s;
        s.folders.insert("/up/");
        s.failSends = {"b.jpg"};
        FtpUploadJob j = job;
        j.files = {"http://t/a.jpg", "http://t/b.jpg"};
        j.retriesLeft = c.retriesLeft;
        j.continueOnFailure = c.forcepost;
        const JobRun run = RunJob(j, s);
        EXPECT_EQ(run.result.ok, c.ok) << c.name;
        EXPECT_EQ(run.result.files.size(), c.filesLeft) << c.name;
        EXPECT_EQ(run.result.retriesLeft, c.retriesAfter) << c.name;
        EXPECT_EQ(run.logs.last(), QString::fromUtf8(c.lastLog)) << c.name;
    }
}

TEST_F(FtpJobTest, MissingLocalFileAndFolderFailures) {
    job.files = {"http://t/gone.jpg"};
    JobRun run = RunJob(job, session);
    EXPECT_TRUE(run.result.ok);
    EXPECT_TRUE(run.result.files.isEmpty());
    EXPECT_EQ(run.logs.last(), QStringLiteral("提示：文件无效"));

    // A segment that can be neither entered nor made: retry message and a new login.
    WriteFile(dir.file("a.jpg"), "aaa");
    ScriptedSession s;
    s.refuseFolder = {"/up/", "/up/x/"};
    FtpUploadJob j = job;
    j.remoteFolder = "/up/x/";
    j.files = {"http://t/a.jpg"};
    run = RunJob(j, s);
    EXPECT_FALSE(run.result.ok);
    EXPECT_EQ(run.logs.last(), QStringLiteral("状态：FTP目录 up 访问失败，尝试重新访问"));
    EXPECT_TRUE(s.calls.contains("quit"));
    j.retriesLeft = 1;
    ScriptedSession s2;
    s2.refuseFolder = {"/up/"};
    run = RunJob(j, s2);
    EXPECT_EQ(run.logs.last(), QStringLiteral("状态：FTP目录访问失败，请检查是否有该目录创建、访问权限"));
    EXPECT_TRUE(run.result.files.isEmpty());  // no attempt left: the list is emptied

    ScriptedSession refused;
    refused.connectOk = false;
    run = RunJob(j, refused);
    EXPECT_EQ(run.logs.last(), QStringLiteral("错误：FTP连接失败"));
}

TEST_F(FtpJobTest, KeptConnectionIsReusedOnlyForTheSameServerAndMode) {
    WriteFile(dir.file("a.jpg"), "aaa");
    job.files = {"http://t/a.jpg"};
    job.login.host = "h";
    RunJob(job, session);
    session.remote.clear();
    RunJob(job, session);
    EXPECT_EQ(session.calls.count("connect"), 1);
    job.login.passive = !job.login.passive;
    session.remote.clear();
    RunJob(job, session);
    EXPECT_EQ(session.calls.count("connect"), 2);
    EXPECT_EQ(session.calls.count("quit"), 1);
}

class FtpUploadDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        mktest::ResetRequestState();
        BeginRun();
        TryCount = 2;
        WatchdogSecs = 0;
        article.Cj.down = true;
        article.Post.FTP = true;
        article.Post.FTPport = 0;
        article.posttime = QDateTime(QDate(2023, 12, 5), QTime(9, 0));
        article.DownDir = dir.path();
    }
    void TearDown() override {
        EndRun();
        StopRequest = false;
        ShutdownUploadWorker();
    }
    void PointAt(const FtpServer& server) {
        article.Post.FTPserver = "127.0.0.1";
        article.Post.FTPport = server.port();
        article.Post.FTPuser = server.user();
        article.Post.FTPpsw = server.password();
    }
    mktest::TempDir dir;
    mktest::LogRecorder log;
    TRDataFile article;
    TRDataPlan plan;
};

TEST_F(FtpUploadDriverTest, NothingToUploadIsSilentSuccess) {
    article.SavedFiles = "";
    EXPECT_TRUE(RunFtpUpload(article, plan));
    article.SavedFiles = "http://t/a.jpg";
    article.Post.FTP = false;
    EXPECT_TRUE(RunFtpUpload(article, plan));
    EXPECT_TRUE(log.Texts().isEmpty());
}

TEST_F(FtpUploadDriverTest, UploadsIntoDatedFoldersMadeOnTheWayAndKeepsTheLogin) {
    FtpServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    PointAt(server);
    WriteFile(dir.file("a.jpg"), QByteArray(70000, 'a'));
    WriteFile(dir.file("b c.txt"), "text");
    article.Post.pathfile = "site\\img";
    article.Post.ymupdir = 3;
    article.SavedFiles = "http://t/up/a.jpg,http://t/up/b c.txt";
    EXPECT_TRUE(RunFtpUpload(article, plan));
    EXPECT_EQ(server.readFile("site/img/2023/12/05/a.jpg"), QByteArray(70000, 'a'));
    EXPECT_EQ(server.readFile("site/img/2023/12/05/b c.txt"), QByteArray("text"));
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：成功上传文件为：\r\n      /site/img/2023/12/05/a.jpg (70000 字节)")));
    for (const QString& l : log.Texts()) EXPECT_FALSE(l.contains(server.password()));

    // The next article for the same server logs in no more; a file of the same size is
    // found there and not sent again.
    WriteFile(dir.file("c.jpg"), "ccc");
    article.SavedFiles = "http://t/up/c.jpg,http://t/up/a.jpg";
    EXPECT_TRUE(RunFtpUpload(article, plan));
    EXPECT_EQ(server.commands().filter(QRegularExpression("^USER ")).size(), 1);
    EXPECT_EQ(server.commands().filter(QRegularExpression("^STOR ")).size(), 3);
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：文件已存在")));
}

TEST_F(FtpUploadDriverTest, AutomaticModeFlipsToActiveAfterAFailedAttempt) {
    FtpServerOptions options;
    options.allowPassive = false;
    FtpServer server(options);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    PointAt(server);
    WriteFile(dir.file("a.jpg"), "aaa");
    article.SavedFiles = "http://t/a.jpg";
    article.Post.FTPpasv = 2;
    StatusSink status;
    EXPECT_TRUE(RunFtpUpload(article, plan));
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：FTP尝试更换连接模式为PORT重新上传附件")));
    EXPECT_EQ(server.readFile("a.jpg"), QByteArray("aaa"));
    EXPECT_FALSE(FtpPassive);

    // The status bar follows both connections: the lookup, the connection and the greeting,
    // the refused transfer, then the passive connection is closed for the active one.
    using S = FtpSessionStatus;
    EXPECT_EQ(status.texts, Texts({S::Resolving, S::Connecting, S::Connected, S::Transfer, S::Ready,
                                   S::Disconnecting, S::Disconnected,
                                   S::Resolving, S::Connecting, S::Connected, S::Transfer, S::Ready}))
        << status.texts.join(" | ").toStdString();
}

TEST_F(FtpUploadDriverTest, WrongFolderFailsUnlessForcepost) {
    article.SavedFiles = "http://t/a.jpg";
    article.Post.pathfile = "a:b";
    EXPECT_FALSE(RunFtpUpload(article, plan));
    EXPECT_EQ(log.Texts().last(), QStringLiteral("错误：FTP附件目录参数错误，请检查设置"));
    plan.forcepost = true;
    EXPECT_TRUE(RunFtpUpload(article, plan));
}

TEST_F(FtpUploadDriverTest, StopDuringAStalledUploadEndsAtOnceWithoutRetry) {
    FtpServerOptions options;
    options.receiveRate = 2000;  // 2 KB/s: the upload below would take minutes
    FtpServer server(options);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    PointAt(server);
    WriteFile(dir.file("big.bin"), QByteArray(400000, 'x'));
    article.SavedFiles = "http://t/big.bin";
    QTimer::singleShot(800, [] { StopRequest = true; });
    StatusSink status;
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(RunFtpUpload(article, plan));
    EXPECT_LT(took.elapsed(), 8000);
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：运行中止")));
    EXPECT_EQ(log.Texts().filter(QStringLiteral("执行：开始上传文件")).size(), 1);
    // The transfer given up shows as an aborted command, and nothing of the job follows it.
    using S = FtpSessionStatus;
    EXPECT_EQ(status.texts, Texts({S::Resolving, S::Connecting, S::Connected, S::Transfer, S::Aborted}))
        << status.texts.join(" | ").toStdString();
}

// A job given up by the watchdog: its aborted command shows, then the next attempt's own
// connection, in that order.
TEST_F(FtpUploadDriverTest, TransferGivenUpByTheWatchdogShowsBeforeTheNextAttempt) {
    FtpServerOptions options;
    options.receiveRate = 2000;
    FtpServer server(options);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    PointAt(server);
    WriteFile(dir.file("big.bin"), QByteArray(400000, 'x'));
    article.SavedFiles = "http://t/big.bin";
    StatusSink status;
    // The watchdog runs out during the first transfer; the second one is stopped.
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int transfers = int(status.texts.count(FtpStatusText(FtpSessionStatus::Transfer)));
        if (transfers == 1 && !log.Texts().contains(QStringLiteral("状态：FTP连接超时"))) WatchdogSecs = ReadTimeout + 1;
        if (transfers == 2) StopRequest = true;
    });
    tick.start();
    EXPECT_FALSE(RunFtpUpload(article, plan));
    tick.stop();
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：FTP连接超时")));
    using S = FtpSessionStatus;
    EXPECT_EQ(status.texts, Texts({S::Resolving, S::Connecting, S::Connected, S::Transfer, S::Aborted,
                                   S::Resolving, S::Connecting, S::Connected, S::Transfer, S::Aborted}))
        << status.texts.join(" | ").toStdString();
}

// A server that stops taking the data in the middle of an upload: no byte moves any more,
// so nothing resets the watchdog, which runs out; the job is given up and ends.
TEST_F(FtpUploadDriverTest, UploadStalledByTheServerRunsOutTheWatchdog) {
    FtpServerOptions options;
    options.stallAfter = 64 * 1024;
    FtpServer server(options);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    PointAt(server);
    // More than the socket buffers of both ends hold, so the sender is held up as well.
    WriteFile(dir.file("big.bin"), QByteArray(16 * 1024 * 1024, 'x'));
    article.SavedFiles = "http://t/big.bin";
    TryCount = 1;
    // The watchdog's one-second timer, twenty times faster: it runs out about 2 s into the
    // stall. That is longer than the gaps between the transfer library's wake-ups during a
    // stall (about one a second), so a wake-up that reset the watchdog would keep it from
    // running out; and far shorter than the library's own give-up time (ReadTimeout seconds).
    ReadTimeout = 40;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [] { ++WatchdogSecs; });
    tick.start();
    // Should the watchdog not run out, the run is stopped instead of waiting that long.
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { StopRequest = true; });
    stop.start(10000);
    EXPECT_FALSE(RunFtpUpload(article, plan));
    tick.stop();
    stop.stop();
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：FTP连接超时"))) << log.Texts().join(" | ").toStdString();
    EXPECT_FALSE(log.Texts().contains(QStringLiteral("状态：运行中止")));
    EXPECT_FALSE(log.Texts().filter(QStringLiteral("成功上传文件")).size());
    EXPECT_EQ(server.commands().filter(QRegularExpression("^STOR ")).size(), 1);
    // The job given up ends with its transfer: the worker is free again at once.
    QElapsedTimer ending;
    ending.start();
    ShutdownUploadWorker();
    EXPECT_LT(ending.elapsed(), 5000);
}
