// FTP upload: the remote folder, one job's logic over a session, the worker thread and
// the driver on the GUI thread.
#include "net/ftp_upload.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/ftp.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "text/codec.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace mk {

// ---------------------------------------------------------------------------------
// Remote folder

QString FtpRemoteFolder(const QString& pathfile, int ymupdir, const QDateTime& posttime, bool* valid) {
    // Normalises the configured path so it starts and ends with "/" and uses "/" only, e.g.
    // "up\img" becomes "/up/img/", then appends the dated sub-folder. The folder is returned even
    // when *valid ends up false; the caller decides what to do.
    QString folder = pathfile;
    folder.replace('\\', '/');
    if (!folder.endsWith('/')) folder += '/';
    if (!folder.startsWith('/')) folder.prepend('/');
    folder += DatedSubFolder(ymupdir, posttime);
    bool ok = true;
    // A bare "/" is exempt because the pattern needs at least one segment. The pattern rejects
    // empty segments such as "//" and the listed characters, but "." and ".." match it, so the
    // loop checks them apart.
    if (folder != u"/") {
        static const QRegularExpression shape(QStringLiteral(R"(^(/[^\\/:"<>|]+)+/$)"));
        ok = shape.match(folder).hasMatch();
        for (const QString& seg : folder.split('/', Qt::SkipEmptyParts))
            if (seg == u"." || seg == u"..") ok = false;
    }
    if (valid) *valid = ok;
    return folder;
}

// Mode 0 or any value outside 1-4 adds nothing, so the remote folder stays as configured.
QString DatedSubFolder(int mode, const QDateTime& at) {
    switch (mode) {
    case 1: return at.toString(QStringLiteral("yyyyMM")) + '/';
    case 2: return at.toString(QStringLiteral("yyyyMM/dd")) + '/';
    case 3: return at.toString(QStringLiteral("yyyy/MM/dd")) + '/';
    case 4: return at.toString(QStringLiteral("yyyy/MMdd")) + '/';
    default: return QString();
    }
}

// ---------------------------------------------------------------------------------
// One job

namespace {

// Empty parts are dropped, so "/a/b/" gives "a" and "b" with no blank first segment.
QStringList SegmentsOf(const QString& folder) { return folder.split('/', Qt::SkipEmptyParts); }

}  // namespace

// Takes the files from the end of the list, one per loop pass. Each call uses one attempt at the
// start, and each file that is done or skipped gets the full tryCount again, so the attempt budget
// applies to each file. The returned files, retriesLeft and started carry the state into the
// driver's next attempt.
FtpUploadResult UploadFileList(FtpUploadJob job, FtpSession& session, const std::atomic<bool>& abort,
                               const std::function<void(FtpUploadEvent)>& report) {
    const auto gone = [&abort] { return abort.load(); };
    const auto log = [&](const QString& text, uint32_t colour) {
        if (!gone()) report({FtpUploadEvent::Log, text, colour, 0});
    };
    FtpUploadResult r;
    r.files = job.files;
    r.started = job.started;
    r.retriesLeft = job.retriesLeft;
    // An abort before the start returns the job unchanged: no attempt is used and ok stays false.
    if (gone()) return r;
    bool ok = true;
    bool failed = false;
    r.retriesLeft -= 1;
    const auto removeLast = [&r] { r.files.removeLast(); };
    // A connection or folder failure on the last attempt clears the list, so the driver's loop
    // finds nothing left to retry. ok is copied only when the job was not aborted, so an aborted
    // result never reads as success.
    const auto finish = [&]() -> FtpUploadResult {
        if (failed && r.retriesLeft == 0) r.files.clear();
        if (!gone()) r.ok = ok;
        return r;
    };

    QStringList lines;
    for (const QString& f : r.files)
        if (!TrimW(f).isEmpty()) lines << TrimW(f);
    r.files = lines;
    // A list with only blank entries ends at once with ok true.
    if (r.files.isEmpty()) return finish();

    // Connection: a kept connection to the same server, account and mode is reused.
    if (session.Connected() && !session.Login().SameServer(job.login)) session.Quit();
    // A kept connection whose host, port, account or mode differs is closed first, so it is never
    // reused for another server.
    if (!session.Connected() && !session.Connect(job.login)) {
        log(QStringLiteral("错误：FTP连接失败"), LogColour::Red);
        ok = false;
        failed = true;
        return finish();
    }
    // Probing the root checks that a kept connection still answers before any folder or file
    // command is sent.
    if (!session.EnterFolder("/", false)) {
        log(QStringLiteral("错误：FTP目录访问失败"), LogColour::Red);
        ok = false;
        failed = true;
        return finish();
    }
    const std::string folder = job.remoteFolder.toStdString();
    // The whole folder is tried first. Only when that fails is it walked from the root one segment
    // at a time with creation on: for "/a/b/" the walk enters "/a/" and then "/a/b/".
    if (folder != "/" && !session.EnterFolder(folder, false)) {
        QString path = QStringLiteral("/");
        QString failedSegment;
        for (const QString& seg : SegmentsOf(job.remoteFolder)) {
            path += seg + '/';
            if (!session.EnterFolder(path.toStdString(), true)) {
                failedSegment = seg;
                break;
            }
        }
        // split skips empty parts, so each segment is non-empty; a null failedSegment therefore
        // means every step succeeded.
        if (!failedSegment.isNull()) {
            ok = false;
            // With attempts left, the session is closed so the next attempt starts on a fresh
            // connection.
            if (r.retriesLeft > 0) {
                log(QStringLiteral("状态：FTP目录 ") + failedSegment + QStringLiteral(" 访问失败，尝试重新访问"),
                    LogColour::Green);
                session.Quit();
            } else {
                log(QStringLiteral("状态：FTP目录访问失败，请检查是否有该目录创建、访问权限"), LogColour::Red);
            }
            failed = true;
            return finish();
        }
    }

    while (!r.files.isEmpty()) {
        if (gone()) return r;
        // Reset for each file, so the driver's watchdog times a single file rather than the whole
        // list.
        report({FtpUploadEvent::WatchdogReset, {}, 0, 0});
        const QString line = r.files.last();
        // The name is taken from the GBK form of the address and turned back into wide text for
        // the local path. The remote name goes out as UTF-8.
        const std::string name = UrlFileName(WideToGbk(line));
        if (name.empty()) {
            removeLast();
            continue;
        }
        const QString nameW = GbkToWide(name);
        const QString local = job.localFolder + nameW;
        log(QStringLiteral("执行：开始上传文件:\r\n      ") + local, LogColour::Black);
        const int64_t localSize = FileSizeOf(local);
        int64_t remaining = localSize;
        // A missing or empty local file is skipped. When it is the only file left, the list is
        // emptied and the job ends with ok still true.
        if (remaining <= 0) {
            log(QStringLiteral("提示：文件无效"), LogColour::Blue);
            if (r.files.size() == 1) {
                r.files.clear();
                return finish();
            }
            removeLast();
            r.retriesLeft = job.tryCount;
            continue;
        }
        const std::string remoteName = nameW.toStdString();  // UTF-8 on the wire
        // -1 means the server gave no size and is handled like a file that is not there.
        const int64_t remote = session.Size(folder, remoteName);
        int64_t sent = localSize;
        bool fileOk = true;
        // A remote file of the same size counts as already uploaded, and no transfer is made.
        if (remote >= 0 && remote == localSize) {
            removeLast();
            r.retriesLeft = job.tryCount;
            log(QStringLiteral("状态：文件已存在"), LogColour::Black);
            continue;
        }
        // Example: local 1000 bytes and remote 400 bytes of a name begun earlier in this call. The
        // upload resumes at offset 400, the log shows 600 bytes, and the size is read again, which
        // must now be 1000. A larger remote file, or one this call did not begin, is stored again
        // from 0.
        if (remote >= 0 && remote < localSize && r.started.count(remoteName)) {
            // Only an upload this call began is continued; any other remote file of the
            // same name is replaced.
            log(QStringLiteral("状态：开始续传文件"), LogColour::Green);
            sent = localSize - remote;
            fileOk = session.Send(local, folder, remoteName, remote) &&
                     session.Size(folder, remoteName) == localSize;
        } else {
            // The name is recorded before the send so that an interrupted transfer can be resumed
            // on the next attempt, which receives started through the result.
            r.started.insert(remoteName);
            fileOk = session.Send(local, folder, remoteName, 0);
        }
        // After an abort, finish is skipped: ok stays false and the list is left as it is.
        if (gone()) return r;
        if (!fileOk) {
            ok = false;
            log(QStringLiteral("错误：附件FTP上传失败"), LogColour::Red);
            // With no attempts left and forced posting set, the failed file is dropped and the
            // budget reset, but this job still returns ok false.
            if (r.retriesLeft <= 0 && job.continueOnFailure) {
                removeLast();
                r.retriesLeft = job.tryCount;
                log(QStringLiteral("提示：已启用强制发布，继续执行"), LogColour::Blue);
            }
            return finish();
        }
        // The byte count logged is what this call sent, so a resumed file shows only the appended
        // part.
        removeLast();
        r.retriesLeft = job.tryCount;
        log(QStringLiteral("状态：成功上传文件为：\r\n      ") + job.remoteFolder + nameW + QStringLiteral(" (") +
                QString::number(sent) + QStringLiteral(" 字节)"),
            LogColour::Black);
        if (job.deleteAfterUpload) QFile::remove(local);
    }
    return finish();
}

// ---------------------------------------------------------------------------------
// Worker thread

FtpWorker::FtpWorker(std::function<std::unique_ptr<FtpSession>()> sessionFactory)
    : factory_(std::move(sessionFactory)),
      thread_([this](FtpUploadJob&& job, const std::atomic<bool>& abort) { return Run(std::move(job), abort); }) {}

// Events still queued from an earlier aborted job are cleared first, so they never show under the
// new one.
uint64_t FtpWorker::StartJob(FtpUploadJob job) {
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        events_.clear();
    }
    return thread_.StartJob(std::move(job));
}

// The swap hands over every queued event at once and leaves the queue empty while the lock is
// held.
std::deque<FtpUploadEvent> FtpWorker::TakeEvents() {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    std::deque<FtpUploadEvent> out;
    out.swap(events_);
    return out;
}

FtpUploadResult FtpWorker::Run(FtpUploadJob&& job, const std::atomic<bool>& abort) {
    // Prepared in advance with one attempt used; it is returned when no session can be made or the
    // job throws.
    FtpUploadResult failed;
    failed.files = job.files;
    failed.retriesLeft = job.retriesLeft - 1;
    failed.started = job.started;
    // The session is created on the worker thread at its first job and kept for later jobs; the
    // abort pointer is set again for each job.
    if (!session_) session_ = factory_();
    if (!session_) return failed;
    session_->abort = &abort;
    const auto report = [this, &abort](FtpUploadEvent e) {
        if (abort) return;  // an aborted job reports nothing more
        std::lock_guard<std::mutex> lock(eventsMutex_);
        events_.push_back(std::move(e));
    };
    // A transfer that keeps moving bytes produces a watchdog reset with each progress step, so
    // only a stalled transfer lets the watchdog run out.
    session_->onProgress = [report](int64_t sent, int64_t total) {
        if (total > 0) report({FtpUploadEvent::Max, {}, 0, total});
        report({FtpUploadEvent::Position, {}, 0, sent});
        report({FtpUploadEvent::WatchdogReset, {}, 0, 0});
    };
    session_->onStatus = [this, &abort](const QString& s) {
        // An aborted job reports nothing more but the end of the command it gave up.
        if (abort && s != FtpStatusText(FtpSessionStatus::Aborted)) return;
        std::lock_guard<std::mutex> lock(eventsMutex_);
        events_.push_back({FtpUploadEvent::Status, s, 0, 0});
    };
    try {
        return UploadFileList(std::move(job), *session_, abort, report);
    } catch (...) {
        return failed;  // a failing job ends as failed; the next starts afresh
    }
}

namespace {
// The test worker, when set, takes precedence over the lazily created default.
std::unique_ptr<FtpWorker> g_worker;
FtpWorker* g_testWorker = nullptr;
}  // namespace

FtpWorker& UploadWorker() {
    if (g_testWorker) return *g_testWorker;
    if (!g_worker) g_worker = std::make_unique<FtpWorker>();
    return *g_worker;
}

// Destroying the worker destroys thread_ first, since it is the last member declared.
void ShutdownUploadWorker() { g_worker.reset(); }
void SetUploadWorkerForTests(FtpWorker* worker) { g_testWorker = worker; }

// ---------------------------------------------------------------------------------
// Driver

namespace {

// Events are pumped only when a Qt application exists, so code running without one can still wait.
void PumpEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// max persists across calls and jobs. Position events are ignored until a maximum is known; with
// max 2000 a position of 500 shows 25, capped at 100.
void Drain(FtpWorker& worker, int64_t* max) {
    for (FtpUploadEvent& e : worker.TakeEvents()) {
        switch (e.kind) {
        case FtpUploadEvent::Log: AppendLog(LogView::Info, e.text, e.colour); break;
        case FtpUploadEvent::Status:
            if (RequestEvents()) RequestEvents()->SetStatus(e.text);
            break;
        case FtpUploadEvent::Max: *max = e.value; break;
        case FtpUploadEvent::Position:
            if (RequestEvents() && *max > 0)
                RequestEvents()->SetProgress(static_cast<int>(std::min<int64_t>(100, e.value * 100 / *max)));
            break;
        case FtpUploadEvent::WatchdogReset: WatchdogSecs = 0; break;
        }
    }
}

FtpUploadLogin LoginOf(const TRDataPost& post) {
    FtpUploadLogin l;
    l.host = post.FTPserver.toStdString();
    // A port outside 1-65535 falls back to 21. The mode comes from the global FtpPassive that the
    // retry loop may flip, and the timeout is ReadTimeout seconds, at least one.
    l.port = post.FTPport > 0 && post.FTPport < 65536 ? post.FTPport : 21;
    l.user = post.FTPuser.toStdString();
    l.password = post.FTPpsw.toStdString();
    l.passive = FtpPassive;
    l.proxyKind = post.ftpisproxy;
    l.proxyHost = post.ftpproxyurl;
    l.proxyPort = post.ftpproxyport;
    l.proxyUser = post.ftpproxyuser;
    l.proxyPassword = post.ftpproxypwd;
    l.timeoutMs = std::max(1, ReadTimeout) * 1000;
    return l;
}

}  // namespace

bool RunFtpUpload(const TRDataFile& article, const TRDataPlan& plan) {
    const TRDataPost& post = article.Post;
    QStringList files;
    // SavedFileList is used when present, otherwise the comma-separated SavedFiles. Blank entries
    // are dropped.
    for (const QString& f : article.SavedFileList.isEmpty() ? article.SavedFiles.split(',') : article.SavedFileList)
        if (!TrimW(f).isEmpty()) files << TrimW(f);
    // No download, FTP switched off or nothing to upload all count as success.
    if (!article.Cj.down || !post.FTP || files.isEmpty()) return true;
    AppendLog(LogView::Info, QStringLiteral("状态：FTP上传开始"), LogColour::Black);
    BeginWait();
    if (CheckStop(StopRequest)) {
        EndWait();
        return true;
    }
    bool ok = true;
    bool stopped = false;
    bool valid = true;
    const QString folder = FtpRemoteFolder(post.pathfile, post.ymupdir, article.posttime, &valid);
    // A bad folder setting makes no attempt; the result follows forcepost alone.
    if (!valid) {
        AppendLog(LogView::Info, QStringLiteral("错误：FTP附件目录参数错误，请检查设置"), LogColour::Red);
        EndWait();
        return plan.forcepost;
    }
    const int fileDelay = post.ftpdelay;
    int retriesLeft = TryCount;
    std::set<std::string> started;
    // Any non-zero FTPpasv starts in passive mode; the value 2 also flips the mode between
    // retries.
    FtpPassive = post.FTPpasv != 0;
    FtpWorker& worker = UploadWorker();
    int64_t progressMax = 0;
    do {
        if (StopRequest) {
            ok = false;
            break;
        }
        if (fileDelay > 0) WaitPumping(int64_t(fileDelay) * 1000);
        else if (QCoreApplication::instance()) QCoreApplication::processEvents();
        ok = true;
        FtpUploadJob job;
        job.login = LoginOf(post);
        job.remoteFolder = folder;
        job.localFolder = article.DownDir.endsWith('/') ? article.DownDir : article.DownDir + '/';
        job.continueOnFailure = plan.forcepost;
        job.deleteAfterUpload = plan.deldownfile;
        job.files = files;
        job.retriesLeft = retriesLeft;
        job.tryCount = TryCount;
        job.started = started;
        const uint64_t id = worker.StartJob(std::move(job));
        FtpUploadResult result;
        bool done = false;
        for (;;) {
            // Polls every 5 ms, drains events, and gives up on the job when the watchdog passes
            // ReadTimeout or a stop is requested.
            WaitPumping(5);
            Drain(worker, &progressMax);
            if (worker.TakeResult(id, &result)) {
                done = true;
                break;
            }
            if (WatchdogSecs > ReadTimeout || StopRequest) {
                worker.DropConnection();
                // The wait budget is what the watchdog has left, never below 0: with ReadTimeout
                // 30 and WatchdogSecs 31 it is 0.
                done = worker.TakeResultWithin(id, &result, std::max(0, ReadTimeout - WatchdogSecs) * int64_t(1000),
                                               PumpEvents);
                // Of the aborted job only its status shows (the command it gave up); its
                // log lines and progress are dropped. A late one shows with the next attempt.
                for (const FtpUploadEvent& e : worker.TakeEvents())
                    if (e.kind == FtpUploadEvent::Status && RequestEvents()) RequestEvents()->SetStatus(e.text);
                if (StopRequest) {
                    AppendLog(LogView::Info, QStringLiteral("状态：运行中止"), LogColour::Red);
                    stopped = true;
                } else {
                    AppendLog(LogView::Info, QStringLiteral("状态：FTP连接超时"), LogColour::Blue);
                }
                ok = false;
                break;
            }
        }
        // Picks up events queued just before the result arrived.
        Drain(worker, &progressMax);
        if (done) {
            files = result.files;
            retriesLeft = result.retriesLeft;
            started = result.started;
            if (ok) ok = result.ok;
        } else {
            // Without a result the job's own decrement is lost, so it is applied here.
            retriesLeft -= 1;  // the job given up took its attempt
        }
        if (!stopped) {
            if (retriesLeft > 0 && !ok) {
                if (post.FTPpasv == 2) {
                    FtpPassive = !FtpPassive;
                    AppendLog(LogView::Info,
                              FtpPassive ? QStringLiteral("状态：FTP尝试更换连接模式为PASV重新上传附件")
                                         : QStringLiteral("状态：FTP尝试更换连接模式为PORT重新上传附件"),
                              LogColour::Green);
                }
            } else if (files.size() >= 2 && retriesLeft <= 0) {
                files.removeLast();  // the file that failed every attempt stays behind
                retriesLeft = TryCount;
            }
        }
        // Each attempt starts the watchdog from zero.
        WatchdogSecs = 0;
    } while (!ok && retriesLeft > 0 && !stopped);
    EndWait();
    // Forced posting makes a failed upload count as success for the caller.
    return ok || plan.forcepost;
}

}  // namespace mk
