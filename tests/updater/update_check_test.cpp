// MK's update check: the info file's signature and fields, the updater refresh with its
// size and digest checks, the product version from the settings file and the launch of
// the updater, each with its log line.
#include "update_site.h"

#include "fixtures/window_input.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "platform/version_stamp.h"
#include "text/codec.h"
#include "updater/cmdline.h"
#include "updater/update_check.h"
#include "updater/update_trust.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace mktest;


// An updater stand-in: a script carrying a version stamp and the update key it was built
// with (MK's own unless told otherwise) that records its arguments.
std::string UpdaterScript(const std::string& version, const std::optional<QString>& key = mk::BuiltInUpdateKey()) {
    const std::string keyStamp = key ? "\n# " + mk::UpdateKeyStampText(*key).toStdString() : std::string();
    return "#!/bin/sh\n# " + mk::VersionStampText(QString::fromStdString(version)).toStdString() + keyStamp +
           "\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/launched.txt\"\n";
}

// Files of the program folder whose names say they are left over from a download.
QStringList DownloadLeftovers(const QString& folder) {
    return QDir(folder).entryList({"*._up*", "*._tmp"}, QDir::Files);
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        mk::SetLogSink(&log);
        mk::ProductVer = 20500;
        mk::TryCount = 1;
        mk::DataConfig.IniPath.clear();
        mk::UpdaterSelfHook = [] {
            return mk::UpdaterSelf{4242, {"/opt/mk/MK", "/auto"}};
        };
    }
    void TearDown() override {
        mk::SetLogSink(nullptr);
        mk::UpdaterSelfHook = nullptr;
        mk::ProductVer = 20000;
    }
    void ServeInfo(const std::string& text) { site.serveInfo(text); }
    // Info file announcing product 20510 and the given updater.
    std::string Info(const std::string& updater, const std::string& ver, const std::string& product = "20510",
                     const std::string& sha = "") {
        const std::string url = site.serveFile("gorvi", updater);
        return "#product_ver=" + product + "#\n#updater_ver=" + ver + "#\n#updater_size=" +
               std::to_string(updater.size()) + "#\n#updater_url=" + url + "#\n#updater_sha256=" +
               (sha.empty() ? Sha256Hex(updater) : sha) + "#\n";
    }
    std::string Launched() {
        const QString path = site.path("launched.txt");
        for (int i = 0; i < 300 && !QFile::exists(path); ++i) QThread::msleep(10);
        QThread::msleep(30);
        return ReadBytes(path);
    }

    UpdateSite site;
    LogRecorder log;
};

TEST_F(UpdateCheck, NoUsableInfoFileEndsWithTheNotConnectedLine) {
    struct Case {
        const char* what;
        std::string info;
        QString edition;
    } cases[] = {
        {"a field missing", "#product_ver=20510#\n#updater_ver=1#\n#updater_size=1#\n", "std"},
        {"nothing served for the edition", "", "pro"},
        {"an edition that is none of the two", "", "zzz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        log.colours.clear();
        if (!c.info.empty()) ServeInfo(c.info);
        EXPECT_FALSE(mk::CheckForUpdate(2, "", c.edition));
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_EQ(log.lines[0], "\r\n未连接到MK升级中心，升级未完成");
        EXPECT_EQ(log.colours[0], 32768u);
    }
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));
}

TEST_F(UpdateCheck, AnHttpServerAddressIsRefused) {
    HttpServer plain;
    plain.route("/u/stdinfo.txt").body("#product_ver=1#");
    mk::IniFile(site.ini()).WriteString("update", "server", QString::fromStdString(plain.url("/u/")));
    EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
    EXPECT_EQ(plain.requestCount(), 0u);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0], "\r\n未连接到MK升级中心，升级未完成");
}

TEST_F(UpdateCheck, CurrentUpdaterAndNoNewerProductNeitherDownloadsNorLaunches) {
    const std::string updater = UpdaterScript("3.0");
    WriteBytes(site.path("gorvi"), updater);
    // The fetch runs even while a stop is pending.
    mk::StopRequest = true;
    ServeInfo(Info(updater, "3.0", "20500"));
    EXPECT_TRUE(mk::CheckForUpdate(2, "", "std"));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
    for (const RecordedRequest& r : site.server.requests()) EXPECT_NE(r.path(), "/f/gorvi");
    QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));
}

TEST_F(UpdateCheck, StaleUpdaterIsRefreshedThenLaunchedWithTheCommandLine) {
    WriteBytes(site.path("gorvi"), "old updater without a stamp");
    const std::string updater = UpdaterScript("3.0");
    ServeInfo(Info(updater, "3.0"));
    EXPECT_TRUE(mk::CheckForUpdate(1, "/auto", "std"));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0], "\r\n升级程序gorvi.exe已更新");
    EXPECT_EQ(log.colours[0], 16711680u);
    EXPECT_EQ(ReadBytes(site.path("gorvi")), updater);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(site.path("gorvi")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(Launched(), "[1][4242][\"/opt/mk/MK\" \"/auto\"][std][/auto]");
}

TEST_F(UpdateCheck, UpdaterWithTheWrongDigestOrSizeIsNotInstalled) {
    struct Case {
        const char* what;
        bool badDigest;
        bool badSize;
        bool httpAddress;
    } cases[] = {{"digest", true, false, false}, {"size", false, true, false}, {"http address", false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        log.colours.clear();
        WriteBytes(site.path("gorvi"), "old updater");
        const std::string updater = UpdaterScript("3.0");
        std::string info = Info(updater, "3.0", "20510", c.badDigest ? Sha256Hex("something else") : "");
        if (c.badSize) info.replace(info.find("#updater_size="), 14, "#updater_size=1");
        if (c.httpAddress) info.replace(info.find("https://"), 8, "http://");
        ServeInfo(info);
        EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_EQ(log.lines[0], "\r\n升级程序gorvi.exe更新失败，升级未完成");
        EXPECT_EQ(log.colours[0], 32768u);
        EXPECT_EQ(ReadBytes(site.path("gorvi")), "old updater");
        EXPECT_FALSE(QFile::exists(site.path("gorvi._up")));
    }
}

TEST_F(UpdateCheck, SizeWithSeparatorsMatchesAndTheSettingsFileRaisesTheProductVersion) {
    const std::string updater = UpdaterScript("3.0") + std::string(1200, '#');
    WriteBytes(site.path("gorvi"), updater);
    std::string info = Info(updater, "2.9", "20510");
    const std::string size = std::to_string(updater.size());
    info.replace(info.find(size), size.size(), size.substr(0, 1) + "," + size.substr(1));
    ServeInfo(info);
    mk::IniFile(site.ini()).WriteInteger("product", "ver", 20510);
    EXPECT_TRUE(mk::CheckForUpdate(2, "", "std"));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
    EXPECT_EQ(mk::ProductVer, 20510);
    QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));  // 20510 is not newer than 20510
}

// The info file names the updater that MK installs and starts, so nothing of it is used
// unless its signature covers the very bytes served: with the signature missing, made
// over other bytes or with another key, or the file changed by one byte, nothing is
// downloaded, installed or started, and the log says why.
TEST_F(UpdateCheck, InfoFileWithoutAMatchingSignatureIsNotActedOn) {
    const std::string stale = "old updater";
    const std::string updater = UpdaterScript("3.0");
    const std::string info = Info(updater, "3.0");
    std::string changed = info;
    changed.replace(changed.find("20510"), 5, "20511");
    SigningKey otherKey;
    struct Case {
        const char* what;
        std::string served;
        std::optional<std::string> signature;  // none: no .sig on the server
        bool updaterCurrent;                   // a trusted file would only start gorvi
    } cases[] = {
        {"no signature", info, std::nullopt, false},
        {"no signature, the updater current", info, std::nullopt, true},
        {"an empty signature", info, "", false},
        {"a signature over other bytes", info, site.key.sign(info + " "), false},
        {"a signature over the trimmed text", info, site.key.sign(info.substr(0, info.size() - 1)), false},
        {"one byte of the file changed", changed, site.key.sign(info), true},
        {"a signature made with another key", info, otherKey.sign(info), false},
        {"a signature that is no Base64", info, "not a signature", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        log.colours.clear();
        site.server.clearRequests();
        const std::string local = c.updaterCurrent ? updater : stale;
        WriteBytes(site.path("gorvi"), local);
        QFile::setPermissions(site.path("gorvi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        site.server.route("/u/stdinfo.txt").body(c.served);
        if (c.signature)
            site.server.route("/u/stdinfo.txt.sig").body(*c.signature);
        else
            site.server.route("/u/stdinfo.txt.sig").status(404);

        EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
        EXPECT_EQ(log.lines, QStringList{"\r\n升级信息签名无效，升级未完成"});
        EXPECT_EQ(log.colours, std::vector<uint32_t>{32768u});
        bool signatureAsked = false;
        for (const RecordedRequest& r : site.server.requests()) {
            EXPECT_NE(r.path(), "/f/gorvi");
            signatureAsked = signatureAsked || r.path() == "/u/stdinfo.txt.sig";
        }
        EXPECT_TRUE(signatureAsked);
        EXPECT_EQ(ReadBytes(site.path("gorvi")), local);
        EXPECT_FALSE(QFile::exists(site.path("gorvi._up")));
    }
    QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));
}

// What is signed is the file as served: its bytes with leading and trailing blanks and
// CR LF line ends, also when the server sends it gzip-compressed.
TEST_F(UpdateCheck, TheSignatureCoversTheFileByteForByte) {
    const std::string updater = UpdaterScript("3.0");
    WriteBytes(site.path("gorvi"), updater);
    QFile::setPermissions(site.path("gorvi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::string info = Info(updater, "3.0");
    for (size_t at = info.find('\n'); at != std::string::npos; at = info.find('\n', at + 2)) info.insert(at, "\r");
    info = "  \r\n" + info + "\r\n\r\n";
    site.server.route("/u/stdinfo.txt").body(info).gzip();
    site.server.route("/u/stdinfo.txt.sig").body(site.key.sign(info) + "\n");
    EXPECT_TRUE(mk::CheckForUpdate(2, "", "std"));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
    EXPECT_EQ(Launched(), "[2][4242][\"/opt/mk/MK\" \"/auto\"][std][]");
}

// A server that cannot sign can still send an info file or a signature without end, or
// one that unpacks far past what such a file holds: the read stops at the update files'
// own limit, the check fails with its usual line, and the server gets out only about that
// much.
TEST_F(UpdateCheck, AnInfoFileOrSignatureWithoutEndEndsTheCheckAtItsLimit) {
    const std::string updater = UpdaterScript("3.0");
    const std::string info = Info(updater, "3.0");
    // A signed info file that unpacks to 8 MiB (a few KB on the wire): well-formed, but
    // no info file is that large.
    const std::string padded = info + std::string(8 << 20, ' ');
    const uint64_t cap = uint64_t(256) << 20;
    struct Case {
        const char* what;
        std::function<void()> serve;
        QString line;
    } cases[] = {
        {"an info file without end",
         [&] {
             site.server.route("/u/stdinfo.txt").body(info).endless(cap);
             site.server.route("/u/stdinfo.txt.sig").body(site.key.sign(info));
         },
         "\r\n未连接到MK升级中心，升级未完成"},
        {"a signature without end",
         [&] {
             site.server.route("/u/stdinfo.txt").body(info);
             site.server.route("/u/stdinfo.txt.sig").body(site.key.sign(info)).endless(cap);
         },
         "\r\n升级信息签名无效，升级未完成"},
        {"an info file unpacking past the limit",
         [&] {
             site.server.route("/u/stdinfo.txt").body(padded).gzip();
             site.server.route("/u/stdinfo.txt.sig").body(site.key.sign(padded));
         },
         "\r\n未连接到MK升级中心，升级未完成"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        site.server.clearRequests();
        WriteBytes(site.path("gorvi"), "old updater");
        c.serve();
        const uint64_t before = site.server.bodyBytesSent();
        EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
        EXPECT_LT(site.server.bodyBytesSent() - before, uint64_t(48) << 20);
        ASSERT_FALSE(log.lines.isEmpty());
        EXPECT_EQ(log.lines.back(), c.line) << log.lines.join('|').toStdString();
        for (const RecordedRequest& r : site.server.requests()) EXPECT_NE(r.path(), "/f/gorvi");
        EXPECT_EQ(ReadBytes(site.path("gorvi")), "old updater");
    }
}

// The announced updater of a signed info file: one older than the installed updater is
// never put back (an old info file served again), whatever its size; one of the same
// version and another size is downloaded as before; a file whose own stamp is older than
// the installed one is refused even when the info file says otherwise.
TEST_F(UpdateCheck, AnOlderUpdaterIsNeverPutBack) {
    const std::string installed = UpdaterScript("3.0");
    struct Case {
        const char* what;
        std::string announcedVer;
        std::string served;
        bool downloaded;
        bool replaced;
    } cases[] = {
        {"an older release's info file", "2.9", UpdaterScript("2.9") + "# release one\n", false, false},
        {"an older version, the same size", "2.9", UpdaterScript("2.9"), false, false},
        {"the same version, another size", "3.0", UpdaterScript("3.0") + "# rebuilt\n", true, true},
        {"announced newer, stamped older", "3.1", UpdaterScript("2.9") + "# lies\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        site.server.clearRequests();
        WriteBytes(site.path("gorvi"), installed);
        QFile::setPermissions(site.path("gorvi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ServeInfo(Info(c.served, c.announcedVer, "20500"));
        EXPECT_EQ(mk::CheckForUpdate(2, "", "std"), c.replaced || !c.downloaded);
        bool asked = false;
        for (const RecordedRequest& r : site.server.requests()) asked = asked || r.path() == "/f/gorvi";
        EXPECT_EQ(asked, c.downloaded);
        EXPECT_EQ(ReadBytes(site.path("gorvi")), c.replaced ? c.served : installed);
        if (c.downloaded)
            EXPECT_EQ(log.lines, QStringList{c.replaced ? "\r\n升级程序gorvi.exe已更新" : "\r\n升级程序gorvi.exe更新失败，升级未完成"});
        else
            EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
        EXPECT_TRUE(DownloadLeftovers(site.folder.path()).isEmpty());
    }
}

// The updater checks every list against the key it was built with: one built with another
// key, or carrying no key at all, would refuse every list of this folder once installed,
// so MK does not install it.
TEST_F(UpdateCheck, AnUpdaterBuiltWithAnotherKeyIsNotInstalled) {
    SigningKey other;
    QString otherKey = QString::fromStdString(other.publicPem());
    otherKey = otherKey.section(QLatin1Char('\n'), 1, 1);  // the Base64 line of the PEM file
    ASSERT_EQ(otherKey.size(), 60);
    ASSERT_NE(otherKey, mk::BuiltInUpdateKey());
    struct Case {
        const char* what;
        std::optional<QString> key;
        bool installed;
    } cases[] = {
        {"another key", otherKey, false},
        {"no key", std::nullopt, false},
        {"MK's own key", mk::BuiltInUpdateKey(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        WriteBytes(site.path("gorvi"), "old updater");
        const std::string updater = UpdaterScript("3.0", c.key);
        ServeInfo(Info(updater, "3.0", "20500"));
        EXPECT_EQ(mk::CheckForUpdate(2, "", "std"), c.installed);
        EXPECT_EQ(ReadBytes(site.path("gorvi")), c.installed ? updater : "old updater");
        EXPECT_EQ(log.lines, QStringList{c.installed ? "\r\n升级程序gorvi.exe已更新" : "\r\n升级程序gorvi.exe更新失败，升级未完成"});
        EXPECT_TRUE(DownloadLeftovers(site.folder.path()).isEmpty());
    }
}

// The updater download stops as soon as it passes the announced size: nothing is
// installed and nothing of it is left in the program folder.
TEST_F(UpdateCheck, AnUpdaterDownloadStopsWhereItPassesTheAnnouncedSize) {
    WriteBytes(site.path("gorvi"), "old updater");
    const std::string updater = UpdaterScript("3.0");
    std::string info = Info(updater, "3.0");
    site.server.route("/f/gorvi").body(updater).endless(uint64_t(256) << 20);
    ServeInfo(info);
    const uint64_t before = site.server.bodyBytesSent();
    EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
    EXPECT_LT(site.server.bodyBytesSent() - before, uint64_t(48) << 20);
    EXPECT_EQ(log.lines, QStringList{"\r\n升级程序gorvi.exe更新失败，升级未完成"});
    EXPECT_EQ(ReadBytes(site.path("gorvi")), "old updater");
    EXPECT_TRUE(DownloadLeftovers(site.folder.path()).isEmpty()) << DownloadLeftovers(site.folder.path()).join(' ').toStdString();
}

// The signature covers the bytes as served, not the page as cleaned for reading: a NUL
// byte added to a signed info file (which cleaning would take out again) breaks it.
TEST_F(UpdateCheck, ANulByteAddedToASignedInfoFileBreaksItsSignature) {
    WriteBytes(site.path("gorvi"), "old updater");
    const std::string updater = UpdaterScript("3.0");
    const std::string info = Info(updater, "3.0");
    std::string served = info;
    served.insert(info.find('\n') + 1, 1, '\0');
    site.server.route("/u/stdinfo.txt").body(served);
    site.server.route("/u/stdinfo.txt.sig").body(site.key.sign(info));
    EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
    EXPECT_EQ(log.lines, QStringList{"\r\n升级信息签名无效，升级未完成"});
    for (const RecordedRequest& r : site.server.requests()) EXPECT_NE(r.path(), "/f/gorvi");
    EXPECT_EQ(ReadBytes(site.path("gorvi")), "old updater");
    QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));
}

TEST(FetchPageText, DecodesByMode) {
    UpdateSite site;
    const std::string gbk = mk::WideToGbk(u"中文");
    const std::string utf8 = "中文";
    site.server.route("/meta").body("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + utf8);
    site.server.route("/gbk").body("  " + gbk + "  ");
    site.server.route("/utf8").body(utf8);
    struct Case {
        std::string path;
        int mode;
        QString want;
    } cases[] = {
        {"/meta", 0, QString::fromUtf8("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">中文")},
        {"/gbk", 0, u"中文"_qs},
        {"/utf8", 0, u"中文"_qs},
        {"/utf8", 1, u"中文"_qs},
        {"/gbk", 2, u"中文"_qs},
        {"/utf8", 2, mk::GbkToWide(utf8)},
    };
    for (const Case& c : cases) {
        QString text;
        EXPECT_TRUE(mk::FetchPageText(QString::fromStdString(site.server.url(c.path)), c.mode, text));
        EXPECT_EQ(text, c.want) << c.path << " mode " << c.mode;
    }
    QString text = "x";
    EXPECT_FALSE(mk::FetchPageText(QString::fromStdString(site.server.url("/missing")), 0, text));
    EXPECT_TRUE(text.isEmpty());
}

// 检查更新 chosen again while the info file is still coming: the second check says so
// and does nothing; the first one goes on and starts the updater once.
TEST_F(UpdateCheck, ACheckAskedForWhileOneRunsDoesNothing) {
    const std::string updater = UpdaterScript("3.0");
    WriteBytes(site.path("gorvi"), updater);
    QFile::setPermissions(site.path("gorvi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    HeldReply held;
    const std::string info = Info(updater, "3.0");
    site.server.route("/u/stdinfo.txt").body(info).handler(held.Handler());
    site.server.route("/u/stdinfo.txt.sig").body(site.key.sign(info));

    bool second = true;
    QStringList linesAtSecond;
    QObject context;
    OnceReady(&context, [&] { return site.server.requestCount() > 0; }, [&] {
        second = mk::CheckForUpdate(2, "", "std");
        linesAtSecond = log.lines;
        held.Release();
    });
    EXPECT_TRUE(mk::CheckForUpdate(2, "", "std"));
    EXPECT_FALSE(second);
    EXPECT_EQ(linesAtSecond, QStringList{"\r\n正在检查更新，请等待本次检查结束，或点击停止结束本次检查"});
    size_t infoRequests = 0;
    for (const RecordedRequest& r : site.server.requests()) infoRequests += r.path() == "/u/stdinfo.txt";
    EXPECT_EQ(infoRequests, 1u);
    EXPECT_NE(Launched(), "<missing>");
}

// A server that drips (a byte every 50 ms) the info file, its signature or the updater
// keeps no inactivity limit busy; the check still ends, below the floor of a text (both
// attempts of it together) or of the download, with the line of that step (a signature
// that never came is the server not answering, not a bad signature), and nothing is
// launched.
TEST_F(UpdateCheck, ADrippingServerEndsTheCheckWithinItsBounds) {
    mk::UpdatePaceLimits.textSecs = 1;
    mk::UpdatePaceLimits.floorSpanSecs = 1;
    // As long as the drip, so that dripping it sends the very file.
    const std::string updater = UpdaterScript("3.0") + "# " + std::string(600, 'p') + "\n";
    struct Case {
        const char* what;
        const char* dripping;
        QString line;
    } cases[] = {
        {"the info file", "/u/stdinfo.txt", "\r\n未连接到MK升级中心，升级未完成"},
        {"its signature", "/u/stdinfo.txt.sig", "\r\n未连接到MK升级中心，升级未完成"},
        {"the updater", "/f/gorvi", "\r\n升级程序gorvi.exe更新失败，升级未完成"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        WriteBytes(site.path("gorvi"), "old updater without a stamp");
        ServeInfo(Info(updater, "3.0"));
        Drip(site.server.route(c.dripping), updater, updater.size());
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
        EXPECT_LT(t.elapsed(), 15000);
        EXPECT_EQ(log.lines, QStringList{c.line});
        EXPECT_EQ(ReadBytes(site.path("gorvi")), "old updater without a stamp");
        EXPECT_TRUE(DownloadLeftovers(site.folder.path()).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));
}

// The updater download keeps one pace as a whole, at the shipped bounds with every span
// 20 times shorter and servers scaled the same way: a server that relocates to the same
// address after a pause (55 s, scaled), over and over, and one that takes the connection
// and never answers TLS each end the refresh within the floor's span, with its line.
TEST_F(UpdateCheck, TheUpdaterDownloadKeepsOnePaceAcrossRelocationsAndConnections) {
    mk::UpdatePaceLimits = ScaledShippedPace(20);
    const int64_t span = int64_t(mk::UpdatePaceLimits.floorSpanSecs) * 1000;
    HttpServer silent(site.ca.issue({}, {"127.0.0.1"}));
    silent.silent(true);
    const std::string updater = UpdaterScript("3.0");
    site.server.route("/f/loop").delay(2750).relocate("/f/loop");
    struct Case {
        const char* what;
        std::string url;
        int64_t withinMs;
    } cases[] = {
        {"relocating to itself after a pause, over and over", site.server.url("/f/loop"), span + 1500},
        {"taking the connection and never answering TLS", silent.url("/f/gorvi"), span - 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        WriteBytes(site.path("gorvi"), "old updater without a stamp");
        std::string info = Info(updater, "3.0");
        const std::string served = site.serveFile("gorvi", updater);
        info.replace(info.find(served), served.size(), c.url);
        ServeInfo(info);
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
        EXPECT_LT(t.elapsed(), c.withinMs);
        EXPECT_EQ(log.lines, QStringList{"\r\n升级程序gorvi.exe更新失败，升级未完成"});
        EXPECT_EQ(ReadBytes(site.path("gorvi")), "old updater without a stamp");
        EXPECT_TRUE(DownloadLeftovers(site.folder.path()).isEmpty());
    }
    EXPECT_GE(silent.connectionCount(), 1);
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));
}

// A stop asked for while the check waits (停止, or the window closing: StopRequest and
// the requests aborted) ends it at once with its own line, whichever step it was in; the
// check goes no further and launches nothing. The server drips, so without the stop
// each step would go on to its bound.
TEST_F(UpdateCheck, AStopWhileTheCheckRunsEndsIt) {
    const std::string updater = UpdaterScript("3.0") + "# " + std::string(600, 'p') + "\n";
    struct Case {
        const char* what;
        const char* dripping;
    } cases[] = {
        {"reading the info file", "/u/stdinfo.txt"},
        {"reading its signature", "/u/stdinfo.txt.sig"},
        {"downloading the updater", "/f/gorvi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        site.server.clearRequests();
        WriteBytes(site.path("gorvi"), "old updater without a stamp");
        ServeInfo(Info(updater, "3.0"));
        Drip(site.server.route(c.dripping), updater, updater.size());
        const auto asked = [&] {
            for (const RecordedRequest& r : site.server.requests())
                if (r.path() == c.dripping) return true;
            return false;
        };
        QObject context;
        OnceReady(&context, asked, [] {
            mk::StopRequest = true;
            mk::AbortHttpClients();
        });
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(mk::CheckForUpdate(2, "", "std"));
        EXPECT_LT(t.elapsed(), 15000);
        EXPECT_EQ(log.lines, QStringList{"\r\n检查更新已停止，升级未完成"});
        EXPECT_EQ(ReadBytes(site.path("gorvi")), "old updater without a stamp");
        EXPECT_TRUE(DownloadLeftovers(site.folder.path()).isEmpty());
        mk::StopRequest = false;
    }
    EXPECT_FALSE(QFile::exists(site.path("launched.txt")));
}

}  // namespace
