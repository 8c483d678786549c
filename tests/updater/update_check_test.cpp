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

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace mktest;


// An updater stand-in: a script carrying a version stamp that records its arguments.
std::string UpdaterScript(const std::string& version) {
    return "#!/bin/sh\n# " + mk::VersionStampText(QString::fromStdString(version)).toStdString() +
           "\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/launched.txt\"\n";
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
    EXPECT_EQ(linesAtSecond, QStringList{"\r\n正在检查更新，请等待本次检查结束"});
    size_t infoRequests = 0;
    for (const RecordedRequest& r : site.server.requests()) infoRequests += r.path() == "/u/stdinfo.txt";
    EXPECT_EQ(infoRequests, 1u);
    EXPECT_NE(Launched(), "<missing>");
}

}  // namespace
