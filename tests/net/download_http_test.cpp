// HTTP downloads against the fixture HTTP server: probe and transfer, naming, relocation
// to ftp://, failures, POST, content coding and download-manager links, and the same
// over https.
#include "net/download.h"

#include "fixtures/ftp_server.h"
#include "fixtures/http_server.h"
#include "fixtures/temp_dir.h"
#include "net/ftp.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "text/codec.h"
#include "common/settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include "fixtures/request_state.h"
#include "fixtures/file_util.h"

#include <functional>

using namespace mk;
using mktest::readAll;
using mktest::writeFile;
using mktest::HttpServer;

namespace {

// Lists every entry in the folder, including hidden ones and sub-folders but not "." and "..",
// sorted by name. The tests compare it with exact lists, so any leftover temporary or stray file
// makes them fail, and the sorting lets a sorted QStringList be compared directly.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Each test gets its own fixture HTTP server and temporary folder. SetUp and TearDown reset the
// global download state around them, because the tests set globals such as Settings, StopRequest,
// FtpPassive and the log hook.
class DownloadHttpTest : public ::testing::Test {
protected:
    // Shared request state is reset first so that flags or counts from an earlier test do not leak
    // in. The fixed user agent is the value checked in every request header below.
    void SetUp() override {
        mktest::ResetRequestState();
        Settings.userAgent = QStringLiteral("mk-test-agent");
        FtpPassive = true;
        // Downloads go to a sub-folder so anything written beside it shows up.
        QDir().mkpath(tmp.file("dl"));
        // The trailing slash matters: the tests build paths as folder + name, and HttpGetFile is
        // given the folder with the slash.
        folder = tmp.file("dl") + "/";
        // The hook captures this, so TearDown must clear it before the fixture is destroyed. Every
        // log line is kept with its color for the downloader-link test.
        DownloadLogHook = [this](const QString& text, DownloadLogColor color) {
            logLines.push_back({text, color});
        };
    }
    // The log hook is cleared before anything else because it points into this fixture.
    // StopRequest is reset because one test sets it. The two checks then require each download to
    // have released its HTTP clients and left no wait pending, whatever the outcome.
    void TearDown() override {
        DownloadLogHook = nullptr;
        FreeFtpClients();
        StopRequest = false;
        EXPECT_TRUE(HttpClients.empty());
        EXPECT_FALSE(Waiting);
    }

    // Downloads a path of the fixture server into the folder, with the other arguments fixed as
    // empty strings, false, or 0. The name is read as the caller's name and overwritten with the
    // stored one, and the download code is returned.
    int get(const std::string& path, int mode, QString& name, bool contentCoding = false) {
        QString url = QString::fromStdString(server.url(path));
        return HttpGetFile(url, QString(), folder, QString(), false, false, contentCoding, mode, name, 0);
    }

    HttpServer server;
    mktest::TempDir tmp;
    QString folder;
    std::vector<std::pair<QString, DownloadLogColor>> logLines;
};

TEST_F(DownloadHttpTest, ProbeThenTransferStoresTheBodyUnderTheChosenName) {
    server.route("/files/a.bin").header("Content-Type", "application/octet-stream").body("hello world");
    QString name = "x.bin";
    EXPECT_EQ(get("/files/a.bin", kNameKeep, name), kDownStored);
    EXPECT_EQ(name, "x.bin");
    EXPECT_EQ(readAll(folder + "x.bin"), QByteArray("hello world"));
    EXPECT_EQ(entries(folder), QStringList{"x.bin"});  // no "._tmp" left behind

    // The probe and the transfer: the same GET twice, with the referer defaulting to
    // the address itself and no proxy environment involved.
    const auto reqs = server.requests();
    // Exactly two requests are expected, a probe and a transfer, and nothing more, such as a
    // retry.
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/files/a.bin");
        EXPECT_EQ(r.header("Referer"), server.url("/files/a.bin"));
        EXPECT_EQ(r.header("User-Agent"), "mk-test-agent");
    }
}

TEST_F(DownloadHttpTest, NamingByModeHeadersAndFirstBytes) {
    // Built with an explicit length: the four escaped bytes plus the ten characters of " jpeg
    // data" make 14 in all.
    const std::string jpeg("\xFF\xD8\xFF\xE0 jpeg data", 14);
    // The table shows the precedence rules. In server mode, a name taken from the address loses
    // its extension to one taken from the body's first bytes (get.php becomes get.jpg), and a
    // disposition name without an extension gains one from the content type. In add-extension
    // mode, the first bytes outrank the disposition's extension (the server's x.jpg gives a1.gif).
    // Keep mode ignores both the server's name and the body.
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        int mode;
        QString caller;
        QString expected;
    } cases[] = {
        {"disposition in double quotes, blank kept, lower case", "/c1",
         {{"Content-Disposition", "attachment; filename=\"Report 1.PDF\""}}, "pdf body", kNameServer, "n1",
         "report 1.pdf"},
        {"disposition in single quotes", "/c2", {{"Content-Disposition", "attachment; filename='Q.doc'"}},
         "doc body", kNameServer, "n2", "q.doc"},
        {"bare disposition with blanks around =", "/c3",
         {{"Content-Disposition", "attachment;filename = bare.txt ; size=8"}}, "txt body", kNameServer, "n3",
         "bare.txt"},
        {"address name without disposition", "/dl/get.php?id=5", {}, "plain text", kNameServer, "n4", "get.php"},
        {"address name replaced by the first bytes", "/dl/get.php?id=6", {}, jpeg, kNameServer, "n5", "get.jpg"},
        {"content type extension added to a bare name", "/c6",
         {{"Content-Disposition", "attachment; filename=readme"}, {"Content-Type", "text/plain"}}, "read me",
         kNameServer, "n6", "readme.txt"},
        {"caller name + the first bytes over the server's .jpg", "/c7",
         {{"Content-Disposition", "attachment; filename=x.jpg"}}, "GIF89a....", kNameAddExt, "a1", "a1.gif"},
        {"caller name + content type extension", "/c8", {{"Content-Type", "IMAGE/PNG; charset=x"}}, "not a png",
         kNameAddExt, "a2", "a2.png"},
        {"caller name + address extension", "/dl/file.ZIP?x=1", {}, "zipless", kNameAddExt, "a3", "a3.zip"},
        {"caller name kept", "/c10", {{"Content-Disposition", "attachment; filename=other.bin"}}, jpeg, kNameKeep,
         "keep.dat", "keep.dat"},
        {"server base name + caller extension", "/c11", {{"Content-Disposition", "attachment; filename=server.bin"}},
         "data", kNameServerBase, "n.txt", "server.txt"},
        {"server offers no name: caller name", "/dir/", {}, "data", kNameServerBase, "m.txt", "m.txt"},
    };
    // All cases share one server and one folder that is never cleared, so each case uses its own
    // path and expects a name that no other case stores.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& route = server.route(c.path).body(c.body);
        for (const auto& h : c.headers) route.header(h.first, h.second);
        // Starts as the caller's name and comes back as the stored one.
        QString name = c.caller;
        ASSERT_EQ(get(c.path, c.mode, name), kDownStored);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(readAll(folder + c.expected), QByteArray::fromStdString(c.body));
        // No file with the "._tmp" suffix may remain beside the stored one.
        EXPECT_FALSE(QFileInfo::exists(folder + c.expected + "._tmp"));
    }
}

TEST_F(DownloadHttpTest, ExistingChosenNameGivesTheCallersNameWithTheChosenExtension) {
    // dup.pdf, the name the server offers, already exists, so the caller's "c1" takes the ".pdf"
    // extension. c1.pdf also exists and is overwritten with the new body, while dup.pdf keeps its
    // old content.
    ASSERT_TRUE(writeFile(folder + "dup.pdf", "older file"));
    ASSERT_TRUE(writeFile(folder + "c1.pdf", "replaced"));
    server.route("/d").header("Content-Disposition", "attachment; filename=dup.pdf").body("new pdf");
    QString name = "c1";
    EXPECT_EQ(get("/d", kNameServer, name), kDownStored);
    EXPECT_EQ(name, "c1.pdf");
    EXPECT_EQ(readAll(folder + "c1.pdf"), QByteArray("new pdf"));
    EXPECT_EQ(readAll(folder + "dup.pdf"), QByteArray("older file"));
}

// A server name longer than the file system takes is stored under a shortened name that
// keeps its extension; two such names that differ only at their ends stay two files.
TEST_F(DownloadHttpTest, OverlongServerNamesAreShortenedNotLost) {
    // A 300-byte run that the stored names below, once an extension is added, must bring down to
    // kMaxFileNameBytes or less.
    const std::string head(300, 'n');
    // 100 copies of one CJK character, each three bytes in UTF-8, so the name measured by the
    // checks below is 300 bytes before its extension. It is sent in whatever encoding WideToGbk
    // produces.
    const std::string chinese = WideToGbk(QString(100, QChar(0x957F)));
    struct Case {
        const char* what;
        std::string path, disposition;
        int mode;
        QString caller, ext;
    } cases[] = {
        {"long disposition name", "/l1", "attachment; filename=\"" + head + "1.jpg\"", kNameServer, "c1", ".jpg"},
        {"differs only before the extension", "/l2", "attachment; filename=\"" + head + "2.jpg\"", kNameServer,
         "c2", ".jpg"},
        {"blanks become escapes", "/l3", "attachment; filename=\"" + std::string(200, ' ').replace(0, 1, "x") +
                                              "y.PDF\"", kNameServer, "c3", ".pdf"},
        {"Chinese name in the code page", "/l4", "attachment; filename=\"" + chinese + ".png\"", kNameServer, "c4",
         ".png"},
        {"server base name with the caller's extension", "/l5", "attachment; filename=\"" + head + ".bin\"",
         kNameServerBase, "c5.txt", ".txt"},
    };
    // Every stored name is collected here and compared at the end with the folder listing, to show
    // that no two cases landed on the same file.
    QStringList stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.route(c.path).header("Content-Disposition", c.disposition).body(std::string("body of ") + c.what);
        QString name = c.caller;
        ASSERT_EQ(get(c.path, c.mode, name), kDownStored);
        // The extension survives shortening. It is lower-cased, as in the ".PDF" case, and
        // replaced by the caller's extension in server-base mode.
        EXPECT_TRUE(name.endsWith(c.ext)) << name.toStdString();
        // The bound is measured in UTF-8 bytes, not characters. Being over 200 bytes shows the
        // name was shortened rather than replaced by a short fallback.
        EXPECT_LE(name.toUtf8().size(), kMaxFileNameBytes);
        EXPECT_GT(name.toUtf8().size(), 200);
        EXPECT_EQ(readAll(folder + name), QByteArray("body of ") + c.what);
        stored << name;
    }
    stored.sort();
    // Equality with the sorted names means five separate files exist: the two names that differ
    // only before ".jpg" were kept apart, and no temporary file was left.
    EXPECT_EQ(entries(folder), stored);  // every file apart, no "._tmp" left
}

// The server's name is taken, so the caller's name stands in for it; a long caller name
// is shortened the same way.
TEST_F(DownloadHttpTest, OverlongCallerNameForATakenServerNameIsShortened) {
    server.route("/t").header("Content-Disposition", "attachment; filename=\"taken.jpg\"").body("second");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile older(folder + "taken.jpg");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("first");
    older.close();
    // A 300-letter caller name. Because taken.jpg already exists, this name is used instead,
    // shortened and given the server's ".jpg".
    QString name = QString(300, u'k');
    ASSERT_EQ(get("/t", kNameServer, name), kDownStored);
    EXPECT_TRUE(name.startsWith(u"kkkk") && name.endsWith(u".jpg")) << name.toStdString();
    EXPECT_LE(name.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_EQ(readAll(folder + name), QByteArray("second"));
    // The earlier file under the server's name is left untouched.
    EXPECT_EQ(readAll(folder + "taken.jpg"), QByteArray("first"));
}

TEST_F(DownloadHttpTest, HostileServerNamesStayInsideTheFolder) {
    // Two levels deep, so that "../../x" would still land inside the temporary folder.
    const QString deep = tmp.file("a/b/dl");
    ASSERT_TRUE(QDir().mkpath(deep));
    struct Case {
        std::string disposition;
        QString expected;
    } cases[] = {
        {"attachment; filename=\"../../x\"", "x"},
        {"attachment; filename=\"a/b\"", "b"},
        {"attachment; filename=\"..\\..\\w.txt\"", "w.txt"},
        // Nothing usable from the server: the address name ("evil") is taken instead.
        {"attachment; filename=\"..\"", "evil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposition);
        server.route("/dl/evil").header("Content-Disposition", c.disposition).body("payload");
        QString url = QString::fromStdString(server.url("/dl/evil"));
        QString name = "fallback";
        ASSERT_EQ(HttpGetFile(url, QString(), deep + "/", QString(), false, false, false, kNameServer, name, 0),
                  kDownStored);
        // Each expected name is the last segment of the offered name, with both slash and
        // backslash treated as separators.
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(readAll(deep + "/" + c.expected), QByteArray("payload"));
        // The stored file is removed, so the empty-folder checks at the end can only fail if
        // something else was written.
        QFile::remove(deep + "/" + c.expected);
    }
    // Nothing was written beside or above the download folder.
    EXPECT_EQ(entries(tmp.path()), (QStringList{"a", "dl"}));
    EXPECT_EQ(entries(tmp.file("a")), QStringList{"b"});
    EXPECT_EQ(entries(tmp.file("a/b")), QStringList{"dl"});
    EXPECT_TRUE(entries(deep).isEmpty());
}

TEST_F(DownloadHttpTest, RelocationsAreFollowedAndNamedByTheFinalAddress) {
    // The relocating route has a body of its own, which must not be what gets stored.
    server.route("/go").relocate("/files/real.zip").body("moved, not the file");
    server.route("/files/real.zip").body("PK\x03\x04 zip body");
    QString name = "n";
    EXPECT_EQ(get("/go", kNameServer, name), kDownStored);
    // The name comes from the final address, not from "/go".
    EXPECT_EQ(name, "real.zip");
    EXPECT_EQ(readAll(folder + "real.zip"), QByteArray("PK\x03\x04 zip body"));
}

TEST_F(DownloadHttpTest, RelocationToFtpGivesCodeTwoWithTheNewAddress) {
    server.route("/to-ftp").relocate("ftp://u:pw@127.0.0.1:2121/pub/f.zip");
    QString url = QString::fromStdString(server.url("/to-ftp"));
    QString name = "keep.zip";
    EXPECT_EQ(HttpGetFile(url, QString(), folder, QString(), false, false, false, kNameServer, name, 0), kDownToFtp);
    EXPECT_EQ(url, "ftp://u:pw@127.0.0.1:2121/pub/f.zip");
    EXPECT_EQ(name, "keep.zip");  // unchanged unless stored
    EXPECT_TRUE(entries(folder).isEmpty());
    // Only the probe reached the server.
    EXPECT_EQ(server.requestCount(), 1u);  // no transfer request after the probe
}

TEST_F(DownloadHttpTest, DownloadFileContinuesWithFtpAfterARelocationToFtp) {
    mktest::FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("pub/f.zip", "ftp file body"));
    server.route("/to-ftp").relocate(ftp.url("pub/f.zip").toStdString());

    // A default rule, with neither usessl nor usegetpost set.
    DownloadRuleView rule;
    QString name = "ignored";
    EXPECT_TRUE(DownloadFile(rule, QString::fromStdString(server.url("/to-ftp")), QString(), folder, kNameServer,
                             name));
    // In server mode the name comes from the last segment of the FTP address, replacing "ignored".
    EXPECT_EQ(name, "f.zip");
    EXPECT_EQ(readAll(folder + "f.zip"), QByteArray("ftp file body"));
}

TEST_F(DownloadHttpTest, FailuresGiveCodeOneAndStoreNothing) {
    server.route("/missing").status(404).body("not found page");
    server.route("/error").status(500);
    server.route("/to-file").relocate("file:///etc/passwd");
    // A 200-byte body on a route that stalls after its headers; as the case list says, the
    // connection closes before the body is complete.
    server.route("/cut").body(std::string(200, 'c')).stallAfterHeaders(100, 9);
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"404 with a body", "/missing"},
        {"500 without a body", "/error"},
        {"relocation to a local file", "/to-file"},
        {"connection closed before the body is complete", "/cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString name = "n.bin";
        // Every failure gives kDownFailed, leaves the caller's name unchanged, and writes nothing
        // under it.
        EXPECT_EQ(get(c.path, kNameKeep, name), kDownFailed);
        EXPECT_EQ(name, "n.bin");
        EXPECT_FALSE(QFileInfo::exists(folder + "n.bin"));
    }
}

TEST_F(DownloadHttpTest, StopBeforeTheStartSendsNothing) {
    server.route("/a").body("x");
    // Set before the call, so the download gives up before sending any request. TearDown resets
    // it.
    StopRequest = true;
    QString name = "a";
    EXPECT_EQ(get("/a", kNameKeep, name), kDownFailed);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DownloadHttpTest, GzipCodedBodyIsStoredDecoded) {
    const std::string plain(5000, 'z');
    // 5000 identical bytes, which the server sends gzip-coded.
    server.route("/z.txt").body(plain).gzip();
    QString name = "z.txt";
    // With contentCoding true, the request asks for gzip and the stored file holds the decoded
    // body.
    EXPECT_EQ(get("/z.txt", kNameKeep, name, /*contentCoding=*/true), kDownStored);
    EXPECT_EQ(readAll(folder + "z.txt"), QByteArray::fromStdString(plain));
    // back() is the transfer request.
    EXPECT_NE(server.requests().back().header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(DownloadHttpTest, QueryAddressesArePostedWhenTheRuleSaysSo) {
    // Routed by method as well as path, and the path leaves out the query.
    server.route("POST", "/get.php").header("Content-Disposition", "attachment; filename=p.bin").body("posted");
    DownloadRuleView rule;
    rule.usegetpost = true;
    QString name = "n";
    // The "&amp;" entity in the address becomes "&" before the query is moved into the POST body,
    // as the body check below shows.
    EXPECT_TRUE(DownloadFile(rule, QString::fromStdString(server.url("/get.php?id=5&amp;k=a")), QString(), folder,
                             kNameServer, name));
    EXPECT_EQ(name, "p.bin");
    EXPECT_EQ(readAll(folder + "p.bin"), QByteArray("posted"));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Both the probe and the transfer are POSTs carrying the same body.
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, "id=5&k=a");
    }
}

TEST_F(DownloadHttpTest, DownloaderLinksAreDecodedAndLogged) {
    server.route("/t.bin").body("thunder body");
    const std::string target = server.url("/t.bin");
    const QString link = "thunder://" + QString::fromLatin1(QByteArray::fromStdString("AA" + target + "ZZ").toBase64());
    DownloadRuleView rule;
    QString name = "t.bin";
    EXPECT_TRUE(DownloadFile(rule, link, QString(), folder, kNameKeep, name));
    EXPECT_EQ(readAll(folder + "t.bin"), QByteArray("thunder body"));
    ASSERT_EQ(logLines.size(), 2u);
    // The first line logs the link as given, in black; the second logs the decoded address, in
    // green.
    EXPECT_EQ(logLines[0].first, "执行：开始下载文件：\r\n      " + link);
    EXPECT_EQ(logLines[0].second, DownloadLogColor::Black);
    EXPECT_EQ(logLines[1].first, "执行：文件网址解析：\r\n      " + QString::fromStdString(target));
    EXPECT_EQ(logLines[1].second, DownloadLogColor::Green);

    // Not wrapped in "AA" ... "ZZ": nothing is fetched.
    logLines.clear();
    // The same address encoded in base64, but without the wrapping.
    const QString bad = "thunder://" + QString::fromLatin1(QByteArray::fromStdString(target).toBase64());
    EXPECT_FALSE(DownloadFile(rule, bad, QString(), folder, kNameKeep, name));
    ASSERT_EQ(logLines.size(), 2u);
    // Only the second line is checked: the decoding-failure text, in green.
    EXPECT_EQ(logLines[1].first, "状态：文件网址解码失败");
    EXPECT_EQ(logLines[1].second, DownloadLogColor::Green);
    // The count is still the two requests from the first download, so the bad link fetched
    // nothing.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(DownloadHttpTest, LocalAddressesFromPagesAreNotCopied) {
    ASSERT_TRUE(writeFile(tmp.file("secret.txt"), "local data"));
    DownloadRuleView rule;
    QString name = "copy.txt";
    EXPECT_FALSE(DownloadFile(rule, tmp.file("secret.txt"), QString(), folder, kNameKeep, name));
    EXPECT_FALSE(DownloadFile(rule, "file://" + tmp.file("secret.txt"), QString(), folder, kNameKeep, name));
    EXPECT_TRUE(entries(folder).isEmpty());

    // A typed address is copied, named by the mode.
    name = "copy";
    // With allowLocal the file is copied, and add-extension mode gives "copy" the source's ".txt".
    EXPECT_TRUE(DownloadFile(rule, tmp.file("secret.txt"), QString(), folder, kNameAddExt, name, /*allowLocal=*/true));
    EXPECT_EQ(name, "copy.txt");
    EXPECT_EQ(readAll(folder + "copy.txt"), QByteArray("local data"));
}

// HTTPS downloads from the fixture server speaking TLS; its authority is trusted through
// the extra authority file.
class DownloadHttpsTest : public DownloadHttpTest {
protected:
    void SetUp() override {
        // Base SetUp runs first. Then the test authority's certificate is written into the
        // temporary folder and installed as the extra authority file; if the write fails, the
        // ASSERT ends the test.
        DownloadHttpTest::SetUp();
        ASSERT_TRUE(ca.writeCert(caFile));
        SetExtraCaFile(caFile);
    }
    void TearDown() override {
        // The extra authority is removed before the base checks run, so the setting does not reach
        // later tests.
        SetExtraCaFile({});
        DownloadHttpTest::TearDown();
    }

    // Initialized from tmp, a base-class member that is constructed before any member of this
    // class.
    const std::string caFile = tmp.file("ca.pem").toStdString();
    mktest::TestCa ca;
    HttpServer tlsServer{ca.issue({"localhost"}, {"127.0.0.1"})};
};

TEST_F(DownloadHttpsTest, FilesAreStoredOverTls) {
    tlsServer.route("GET", "/files/a.zip").body("PK\x03\x04 secure zip");
    tlsServer.route("POST", "/get.php").header("Content-Disposition", "attachment; filename=p.bin").body("posted");
    // The plain server relocates to the TLS server; the last case uses this.
    server.route("/go").relocate(tlsServer.url("/files/a.zip"));

    struct Case {
        const char* what;
        std::function<bool(QString& name)> run;
        QString stored;
        QByteArray content;
        size_t plainHits, tlsHits;  // probe and transfer
    } cases[] = {
        {"HttpsGetFile",
         [&](QString& name) {
             QString url = QString::fromStdString(tlsServer.url("/files/a.zip"));
             return HttpsGetFile(url, QString(), folder, QString(), false, false, false, kNameServer, name, 0) ==
                    kDownStored;
         },
         "a.zip", "PK\x03\x04 secure zip", 0, 2},
        {"DownloadFile with usessl",
         [&](QString& name) {
             DownloadRuleView rule;
             rule.usessl = true;
             return DownloadFile(rule, QString::fromStdString(tlsServer.url("/files/a.zip")), QString(), folder,
                                 kNameServer, name);
         },
         "a.zip", "PK\x03\x04 secure zip", 0, 2},
        {"DownloadFile posting the query",
         [&](QString& name) {
             DownloadRuleView rule;
             rule.usegetpost = true;
             return DownloadFile(rule, QString::fromStdString(tlsServer.url("/get.php?id=5")), QString(), folder,
                                 kNameServer, name);
         },
         "p.bin", "posted", 0, 2},
        {"http relocated to https",
         [&](QString& name) {
             // Both the probe and the transfer start at the plain /go and follow the relocation,
             // so each server sees two requests.
             DownloadRuleView rule;
             return DownloadFile(rule, QString::fromStdString(server.url("/go")), QString(), folder, kNameServer,
                                 name);
         },
         "a.zip", "PK\x03\x04 secure zip", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied and both request logs are cleared, so each case's counts and
        // listing are its own.
        for (const QString& f : entries(folder)) QFile::remove(folder + f);
        server.clearRequests();
        tlsServer.clearRequests();
        QString name = "n";
        EXPECT_TRUE(c.run(name));
        EXPECT_EQ(name, c.stored);
        EXPECT_EQ(readAll(folder + c.stored), c.content);
        EXPECT_EQ(entries(folder), QStringList{c.stored});
        EXPECT_EQ(server.requestCount(), c.plainHits);
        EXPECT_EQ(tlsServer.requestCount(), c.tlsHits);
    }
}

TEST_F(DownloadHttpsTest, UntrustedServerGivesCodeOneAndStoresNothing) {
    // A self-signed identity with no host names, not issued by the test authority, so certificate
    // verification fails.
    HttpServer untrusted(mktest::TlsIdentity::selfSigned({}, {"127.0.0.1"}));
    untrusted.route("/f.bin").body("must not be stored");
    QString url = QString::fromStdString(untrusted.url("/f.bin"));
    QString name = "f.bin";
    EXPECT_EQ(HttpsGetFile(url, QString(), folder, QString(), false, false, false, kNameKeep, name, 0), kDownFailed);
    EXPECT_TRUE(entries(folder).isEmpty());
    // No request arrived: the download ends before any HTTP request is sent.
    EXPECT_EQ(untrusted.requestCount(), 0u);
}

TEST_F(DownloadHttpsTest, FtpDownloadsIgnoreTheExtraAuthority) {
    // Points the extra authority at a file that is never written. The FTP download below still
    // succeeds, so it does not depend on that file; TearDown clears the setting.
    SetExtraCaFile(tmp.file("none.pem").toStdString());
    mktest::FtpServer ftp;
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    ASSERT_TRUE(ftp.putFile("pub/f.zip", "ftp file body"));
    DownloadRuleView rule;
    QString name = "n";
    EXPECT_TRUE(DownloadFile(rule, ftp.url("pub/f.zip"), QString(), folder, kNameServer, name));
    EXPECT_EQ(readAll(folder + "f.zip"), QByteArray("ftp file body"));
}

}  // namespace
