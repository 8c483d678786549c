// The updater's requests: file names from the header probe, relocations, HTTPS only,
// the pace a download keeps as a whole, and the watchdog that ends a request whose
// server has gone silent.
#include "update_site.h"

#include "updater/update_window.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace mktest;

TEST(UpdGetFile, NamesFromTheProbe) {
    UpdateSite site;
    site.server.route("/d/file.zip").body("zip bytes");
    site.server.route("/d/cd").header("Content-Disposition", "attachment; filename=\"Setup.EXE\"").body("exe");
    site.server.route("/d/noext").header("Content-Type", "text/plain").body("text");
    site.server.route("/d/moved").relocate("/d/file.zip");
    struct Case {
        std::string path;
        QString proposed;
        QString want;
        std::string bytes;
    } cases[] = {
        {"/d/cd", "x.dll._up", "x.dll._up", "exe"},  // a name with an extension stays
        {"/d/cd", "", "setup.exe", "exe"},
        {"/d/file.zip", "", "file.zip", "zip bytes"},
        {"/d/noext", "", "noext.txt", "text"},
        {"/d/moved", "", "file.zip", "zip bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QString url = QString::fromStdString(site.server.url(c.path));
        QString name = c.proposed;
        EXPECT_EQ(mk::UpdGetFile(url, "", site.folder.path(), name, false, false, true, ""), mk::kUpdFileDone);
        EXPECT_EQ(name, c.want);
        EXPECT_EQ(ReadBytes(site.path(name)), c.bytes);
        EXPECT_FALSE(QFile::exists(site.path(name + "._tmp")));
    }
}

TEST(UpdGetFile, RelocationToFtpAndPlainHttpStoreNothing) {
    UpdateSite site;
    site.server.route("/d/ftp").relocate("ftp://127.0.0.1/pub/x.bin");
    site.server.route("/d/http").relocate("http://127.0.0.1:1/x.bin");
    QString url = QString::fromStdString(site.server.url("/d/ftp"));
    QString name = "x.bin._up";
    EXPECT_EQ(mk::UpdGetFile(url, "", site.folder.path(), name, false, false, true, ""), mk::kUpdFileToFtp);
    EXPECT_EQ(url, "ftp://127.0.0.1/pub/x.bin");
    EXPECT_FALSE(QFile::exists(site.path("x.bin._up")));

    url = QString::fromStdString(site.server.url("/d/http"));
    EXPECT_EQ(mk::UpdGetFile(url, "", site.folder.path(), name, false, false, true, ""), mk::kUpdFileFailed);
    HttpServer plain;
    plain.route("/x").body("x");
    url = QString::fromStdString(plain.url("/x"));
    EXPECT_EQ(mk::UpdGetFile(url, "", site.folder.path(), name, false, false, true, ""), mk::kUpdFileFailed);
    std::string page;
    EXPECT_FALSE(mk::UpdGetPage(url, "", "", false, true, true, page));
    EXPECT_EQ(plain.requestCount(), 0u);
}

// A download keeps one pace as a whole, at the shipped bounds with every span 20 times
// shorter and servers scaled the same way (55 s is 2.75 s): a server that relocates to
// the same address after a pause, over and over, ends it within the floor's span (each
// pause alone is shorter than the span); one that takes the connection and never
// answers TLS ends it once the connection's set-up bound has passed, before the floor's
// span; a fast server that falls silent for 65 s, then sends 200 KB (scaled: 10 KiB) at
// once, and so on (3 KB/s on average) delivers the whole file.
TEST(UpdGetFile, OneDownloadKeepsOnePaceAcrossRelocationsAndConnections) {
    UpdateSite site;
    mk::UpdatePaceLimits = ScaledShippedPace(20);
    const int64_t span = int64_t(mk::UpdatePaceLimits.floorSpanSecs) * 1000;
    HttpServer silent(site.ca.issue({}, {"127.0.0.1"}));
    silent.silent(true);
    const std::string bursts(3 * 10240, 'b');
    site.server.route("/d/loop").delay(2750).relocate("/d/loop");
    site.server.route("/d/bursts").body(bursts).bursts(10240, 3250);
    struct Case {
        const char* what;
        std::string url;
        int result;
        int64_t withinMs;
    } cases[] = {
        {"relocating to itself after a pause, over and over", site.server.url("/d/loop"), mk::kUpdFileFailed,
         span + 1500},
        {"taking the connection and never answering TLS", silent.url("/d/x"), mk::kUpdFileFailed, span - 500},
        {"bursts after silences", site.server.url("/d/bursts"), mk::kUpdFileDone, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString url = QString::fromStdString(c.url);
        QString name = "x.bin._up";
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(mk::UpdGetFile(url, "", site.folder.path(), name, false, false, true, "", int64_t(bursts.size())),
                  c.result);
        EXPECT_LT(t.elapsed(), c.withinMs);
        EXPECT_EQ(ReadBytes(site.path("x.bin._up")), c.result == mk::kUpdFileDone ? bursts : "<missing>");
        QFile::remove(site.path("x.bin._up"));
    }
    EXPECT_GE(silent.connectionCount(), 1);
    EXPECT_TRUE(mk::UpdClients.empty());
}

TEST(UpdWatchdog, EndsARequestWhoseServerWentSilent) {
    UpdateSite site;
    site.server.route("/hang/page").body(std::string(1000, 'a')).stallAfterHeaders(-1, 10);
    site.server.route("/hang/file").body(std::string(1000, 'b')).stallAfterHeaders(-1, 10);
    mk::Tfrm_update w;  // its Timer1 drives the watchdog
    w.Timer1->setInterval(20);
    mk::UpdWatchdogLimit = 3;
    QElapsedTimer t;
    t.start();
    QString url = QString::fromStdString(site.server.url("/hang/page"));
    std::string page;
    EXPECT_FALSE(mk::UpdGetPage(url, "", "", false, true, true, page));
    url = QString::fromStdString(site.server.url("/hang/file"));
    QString name = "f.bin";
    EXPECT_EQ(mk::UpdGetFile(url, "", site.folder.path(), name, false, false, true, ""), mk::kUpdFileFailed);
    EXPECT_FALSE(QFile::exists(site.path("f.bin")));
    EXPECT_FALSE(QFile::exists(site.path("f.bin._tmp")));
    EXPECT_LT(t.elapsed(), 60000);  // far below the client's own 120-second limit
    EXPECT_TRUE(mk::UpdClients.empty());
}

TEST(UpdWatchdog, CountsUpToTheLimitThenFires) {
    UpdateSite::ResetUpdaterState();
    for (int i = 1; i < 120; ++i) mk::UpdWatchdogTick();
    EXPECT_EQ(mk::UpdWatchdog, 119);
    EXPECT_FALSE(mk::UpdTimedOut);
    mk::UpdWatchdogTick();
    EXPECT_TRUE(mk::UpdTimedOut);
    EXPECT_EQ(mk::UpdWatchdog, 0);
    mk::UpdWatchdogTick();  // stays fired until a request resets it
    EXPECT_EQ(mk::UpdWatchdog, 0);
    UpdateSite::ResetUpdaterState();
}

TEST(UpdGetPage, ClosingTheWindowAbortsTheRunningRequest) {
    UpdateSite site;
    site.server.route("/slow").body(std::string(1000, 'a')).stallAfterHeaders(-1, 10);
    auto* w = new mk::Tfrm_update;
    QTimer::singleShot(200, w, [w] { w->close(); });
    QString url = QString::fromStdString(site.server.url("/slow"));
    std::string page;
    EXPECT_FALSE(mk::UpdGetPage(url, "", "", false, true, true, page));
    EXPECT_TRUE(mk::UpdCancelled);
    delete w;
}

}  // namespace
