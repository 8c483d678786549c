#pragma once
// The FTP upload of an article's attachments, before or after it is posted. The upload
// runs on a worker thread that keeps one FTP connection open from job to job; the GUI
// thread hands each job over by value (with a job id), waits with the pumping wait
// under the network watchdog, retries, and flips between passive and active mode.
//
// The worker never touches the window or the run flags: its log lines, status texts,
// progress and watchdog resets wait in a queue that the driver drains on the GUI thread.
// Passwords never appear in a log line.
#include "common/records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include "common/job_thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace mk {

// The remote folder of the uploads: pathfile with "\" as "/", starting and ending with
// "/", plus the dated sub-folder of ymupdir (1 yyyyMM/, 2 yyyyMM/dd/, 3 yyyy/MM/dd/,
// 4 yyyy/MMdd/). *valid is false when a folder other than "/" has an empty segment, a
// segment "." or "..", or one of \ : " < > |.
QString FtpRemoteFolder(const QString& pathfile, int ymupdir, const QDateTime& posttime, bool* valid);

// The dated sub-folder ("/"-separated, ending with "/") for ymdir / ymupdir 1-4; empty
// for any other value.
QString DatedSubFolder(int mode, const QDateTime& at);

// Connection settings of one job.
struct FtpUploadLogin {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    bool passive = true;
    int proxyKind = 0;  // 0 none, 1 HTTP proxy (tunnel), 2 SOCKS 5
    std::string proxyHost;
    int proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    int timeoutMs = 60000;

    // Host, port, account and mode: what a kept connection must match.
    bool SameServer(const FtpUploadLogin& o) const {
        return host == o.host && port == o.port && user == o.user && password == o.password &&
               passive == o.passive;
    }
};

// Status texts of the FTP session, each reported at its moment: the name lookup, the
// connection, the greeting, a transfer and its end, an aborted command and the disconnect.
enum class FtpSessionStatus { Resolving, Connecting, Connected, Disconnecting, Disconnected, Transfer, Ready, Aborted };
QString FtpStatusText(FtpSessionStatus status);

// The FTP commands the upload needs, on one kept connection. Every call is blocking and
// ends early (false, -1) once the abort flag is set.
class FtpSession {
public:
    virtual ~FtpSession() = default;
    virtual bool Connected() const = 0;
    virtual const FtpUploadLogin& Login() const = 0;
    virtual bool Connect(const FtpUploadLogin& login) = 0;
    virtual void Quit() = 0;
    // Enters the folder (a path from "/"), creating it when create is set. False when it
    // can be neither entered nor made.
    virtual bool EnterFolder(const std::string& path, bool create) = 0;
    // Size of a file in the folder; -1 when the server gives none.
    virtual int64_t Size(const std::string& folder, const std::string& name) = 0;
    // Sends the local file from offset (0: a new or replaced file; above 0: appended).
    virtual bool Send(const QString& local, const std::string& folder, const std::string& name, int64_t offset) = 0;
    // Progress of the transfer in progress: bytes sent (each new count once), and the
    // total when known.
    std::function<void(int64_t sent, int64_t total)> onProgress;
    std::function<void(const QString& status)> onStatus;
    const std::atomic<bool>* abort = nullptr;
};

// The libcurl session used by the worker thread.
std::unique_ptr<FtpSession> NewCurlFtpSession();

// One job: the files still to upload (published addresses, the one at hand last) and the
// attempt counters, handed over and returned by value.
struct FtpUploadJob {
    FtpUploadLogin login;
    QString remoteFolder;        // "/" or "/a/b/"
    QString localFolder;         // with a trailing "/"
    bool continueOnFailure = false;
    bool deleteAfterUpload = false;
    QStringList files;
    int retriesLeft = 0;
    int tryCount = 1;
    std::set<std::string> started;  // names whose upload this call began (resumable)
};

struct FtpUploadResult {
    bool ok = false;
    QStringList files;
    int retriesLeft = 0;
    std::set<std::string> started;
};

// What the worker reports back while it runs (drained on the GUI thread).
struct FtpUploadEvent {
    enum Kind { Log, Status, Position, Max, WatchdogReset } kind = Log;
    QString text;
    uint32_t colour = 0;
    int64_t value = 0;
};

// One job over a session: the files from last to first, each looked up by size (same
// size: already there; smaller and begun by this call: resumed; otherwise stored anew).
FtpUploadResult UploadFileList(FtpUploadJob job, FtpSession& session, const std::atomic<bool>& abort,
                               const std::function<void(FtpUploadEvent)>& report);

// The worker thread: one job at a time, jobs by value with ids, late results dropped.
// The session is made on the worker thread at its first job and kept between jobs.
class FtpWorker {
public:
    explicit FtpWorker(std::function<std::unique_ptr<FtpSession>()> sessionFactory = NewCurlFtpSession);
    FtpWorker(const FtpWorker&) = delete;
    FtpWorker& operator=(const FtpWorker&) = delete;

    // Waits for a job still running (it was aborted), then starts this one.
    uint64_t StartJob(FtpUploadJob job);
    // Aborts the transfer in progress; the job ends as soon as the session returns.
    void DropConnection() { thread_.Abort(); }
    bool IsDone(uint64_t id) { return thread_.IsDone(id); }
    bool WaitDone(uint64_t id, int ms) { return thread_.WaitDone(id, ms); }
    bool TakeResult(uint64_t id, FtpUploadResult* result) { return thread_.TakeResult(id, result); }
    bool TakeResultWithin(uint64_t id, FtpUploadResult* result, int64_t budgetMs, const std::function<void()>& pump) {
        return thread_.TakeResultWithin(id, result, budgetMs, pump);
    }
    // Events reported since the last call, oldest first.
    std::deque<FtpUploadEvent> TakeEvents();

private:
    FtpUploadResult Run(FtpUploadJob&& job, const std::atomic<bool>& abort);

    std::function<std::unique_ptr<FtpSession>()> factory_;
    std::unique_ptr<FtpSession> session_;  // used by the worker thread only
    std::mutex eventsMutex_;
    std::deque<FtpUploadEvent> events_;
    JobThread<FtpUploadJob, FtpUploadResult> thread_;  // last: joined first
};

// The process-wide worker, created on first use; the main window ends it on closing.
FtpWorker& UploadWorker();
void ShutdownUploadWorker();
// Tests put a worker of their own in place (nullptr restores the default).
void SetUploadWorkerForTests(FtpWorker* worker);

// Uploads the article's saved files as its posting rule says. True when they are up,
// when there was nothing to upload, or whenever the plan's forcepost is set.
bool RunFtpUpload(const TRDataFile& article, const TRDataPlan& plan);

}  // namespace mk
