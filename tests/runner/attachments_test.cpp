// Attachment downloads against the fixture HTTP server into a temporary folder: naming,
// one download per link, rewriting longest link first, forcepost and delerrfile, dated
// folders, and deleting an article's files.
#include "runner/attachments.h"

#include "common/settings.h"
#include "fixtures/http_server.h"
#include "fixtures/log_recorder.h"
#include "fixtures/request_state.h"
#include "fixtures/scripted.h"
#include "fixtures/temp_dir.h"
#include "text/codec.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// A file that cannot be opened reads as an empty array, so an assertion against real contents
// fails rather than throwing.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a fresh fixture server, temporary folder and log recorder. It also gets a clock
// fixed at 2024-01-02 03:04:05, so saved names, dated folders and the replaced post time are
// predictable.
class AttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mktest::ResetRequestState();
        BeginRun();
        // Two tries give exactly one retry, which is why the failed-download test sees the retry
        // line before the failure line.
        TryCount = 2;
        server.route("/img/a.jpg").header("Content-Type", "image/jpeg").body("JPEG-A");
        // The query string makes this a separate route with its own body. That lets the first test
        // tell the big link apart from the link it starts with.
        server.route("/img/a.jpg?big=1").header("Content-Type", "image/jpeg").body("JPEG-A-BIG");
        server.route("/img/b.png").header("Content-Type", "image/png").body("PNG-B");
        server.route("/file/get?id=7").header("Content-Type", "application/zip").body("ZIPDATA");
        server.route("/img/gone.jpg").status(404);

        article.id = 15;
        // Together with id 15 and prename "p", this time gives the name stem used throughout: "p"
        // + "15" + "31120509" (day 31, 12:05:09), followed by the file counter.
        article.posttime = QDateTime(QDate(2023, 12, 31), QTime(12, 5, 9));
        article.Cj.down = true;
        article.Cj.filetype = "jpg\r\npng";
        // The second test's link to file/get?id=7 contains this address, and it is saved although
        // its zip type is not in the filetype list.
        article.Cj.filedownurl = "file/get?";
        article.Cj.filedownsign = "src|href";
        article.Post.URLfile = "http://pub/files";
        article.PageUrls = {server.url("/list.htm"), server.url("/article.htm")};
        plan.prename = "p";
        // Files are saved into the temporary folder, so dir.file(name) finds them.
        plan.filepath = dir.path().toStdString();
    }
    void TearDown() override {
        EndRun();
    }
    // The returned reference points into article.Items and stays valid only until the next AddItem
    // grows the vector.
    TRParaItem& AddItem(const std::string& value, bool down, bool isUrl = false) {
        TRParaItem item;
        item.name = "item";
        item.value = value;
        item.itemdown = down;
        item.itemisurl = isUrl;
        item.PageLevel = 1;
        article.Items.push_back(item);
        return article.Items.back();
    }
    std::string Url(const char* path) { return server.url(path); }

    mktest::HttpServer server;
    mktest::TempDir dir;
    mktest::FixedClock clock{QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))};
    mktest::LogRecorder log;
    TRDataFile article;
    TRDataPlan plan;
};

}  // namespace

// Link a is first seen and numbered 1, and big is numbered 2. Big starts with a, so a must be
// replaced last or big's link would be cut into a's new name plus "?big=1".
TEST_F(AttachmentsTest, NamesRewritesAndDownloadsEachLinkOnce) {
    const std::string a = Url("/img/a.jpg");
    const std::string big = Url("/img/a.jpg?big=1");
    AddItem("<img src=\"" + a + "\"><img src=\"" + a + "\"><img src=\"/rel/x.jpg\">", true);
    AddItem(big + "#-0-#" + a, false, true);  // a longer link that starts with another
    AddItem("<p><img src=\"" + a + "\"></p>", true);
    ASSERT_TRUE(DownloadAttachments(article, plan));

    // Stamp from the stored time (31 12:05:09), counter from the saved files.
    EXPECT_EQ(ReadFile(dir.file("p1531120509" "1.jpg")), QByteArray("JPEG-A"));
    EXPECT_EQ(ReadFile(dir.file("p1531120509" "2.jpg")), QByteArray("JPEG-A-BIG"));
    int hits = 0;
    for (const auto& r : server.requests())
        if (r.target == "/img/a.jpg") ++hits;
    EXPECT_LE(hits, 2);  // one header probe and one download, for four links in three items
    EXPECT_EQ(article.Items[0].value,
              "<img src=\"http://pub/files/p15311205091.jpg\"><img src=\"http://pub/files/p15311205091.jpg\">"
              "<img src=\"/rel/x.jpg\">");
    EXPECT_EQ(article.Items[1].value, "http://pub/files/p15311205092.jpg#-0-#http://pub/files/p15311205091.jpg");
    EXPECT_EQ(article.Items[2].value, "<p><img src=\"http://pub/files/p15311205091.jpg\"></p>");
    EXPECT_EQ(article.SavedFileList,
              (QStringList{"http://pub/files/p15311205091.jpg", "http://pub/files/p15311205092.jpg"}));
    EXPECT_EQ(article.SavedFiles, "http://pub/files/p15311205091.jpg,http://pub/files/p15311205092.jpg");
    // The stored post time is replaced by the clock's time once the files are saved.
    EXPECT_EQ(article.posttime, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
}

// The zip takes counter 1 and b takes 2. The unrouted address and the relative name stay as they
// were in the list item.
TEST_F(AttachmentsTest, DynamicAddressesAndListItems) {
    AddItem("<a href=\"" + Url("/file/get?id=7") + "\">zip</a>", true);
    AddItem(Url("/img/b.png") + "#-0-#" + Url("/nothing-here") + "#-0-#relative.png", false, true);
    ASSERT_TRUE(DownloadAttachments(article, plan));
    EXPECT_EQ(ReadFile(dir.file("p1531120509" "1.zip")), QByteArray("ZIPDATA"));  // server's extension added
    EXPECT_EQ(ReadFile(dir.file("p1531120509" "2.png")), QByteArray("PNG-B"));
    EXPECT_EQ(article.Items[1].value, "http://pub/files/p15311205092.png#-0-#" + Url("/nothing-here") +
                                          "#-0-#relative.png");
}

// Kept server names too long for the file system are shortened, not lost: the file is
// stored and the link points at the shortened name.
TEST_F(AttachmentsTest, OverlongKeptNameIsStoredShortenedAndLinked) {
    // 300 characters plus ".jpg" is past the 255-byte name limit that the test checks.
    const std::string longName(300, 'k');
    server.route("/img/long.jpg")
        .header("Content-Type", "image/jpeg")
        .header("Content-Disposition", "attachment; filename=\"" + longName + ".jpg\"")
        .body("JPEG-LONG");
    plan.keepfilename = true;
    AddItem("<img src=\"" + Url("/img/long.jpg") + "\">", true);
    ASSERT_TRUE(DownloadAttachments(article, plan));
    ASSERT_EQ(article.SavedFileList.size(), 1);
    const QString published = article.SavedFileList[0];
    ASSERT_TRUE(published.startsWith("http://pub/files/kkkk")) << published.toStdString();
    ASSERT_TRUE(published.endsWith(".jpg"));
    const QString name = published.mid(QStringLiteral("http://pub/files/").size());
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_EQ(ReadFile(dir.file(name)), QByteArray("JPEG-LONG"));
    EXPECT_EQ(article.Items[0].value, "<img src=\"" + published.toStdString() + "\">");
}

// The first run works on a copy, so the second run starts from the untouched item values.
TEST_F(AttachmentsTest, FailedDownloadStopsUnlessForcepostAndDelerrfileRemovesItsTag) {
    AddItem("<p>x<img alt=1 src=\"" + Url("/img/gone.jpg") + "\" /></p><img src=\"" + Url("/img/a.jpg") + "\">", true);
    TRDataFile copy = article;
    EXPECT_FALSE(DownloadAttachments(copy, plan));
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：下载失败，尝试重新下载")));
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("状态：文件下载失败")));

    log.entries.clear();
    plan.forcepost = true;
    plan.delerrfile = true;
    // With delerrfile, the whole failed img tag is dropped, attributes and " /" included. Link a
    // is still saved as counter 1.
    ASSERT_TRUE(DownloadAttachments(article, plan));
    EXPECT_TRUE(log.Texts().contains(QStringLiteral("提示：已启用强制发布，继续处理本文")));
    EXPECT_EQ(article.Items[0].value, "<p>x</p><img src=\"http://pub/files/p15311205091.jpg\">");
}

TEST_F(AttachmentsTest, DatedFoldersAndTheUploadFolderBesideTheProgram) {
    // With ymdir 3, the download folder becomes year/month/day from the clock, "2024/01/02/". With
    // ymupdir 1, the published link gains "202401/".
    plan.ymdir = 3;
    article.Post.ymupdir = 1;
    AddItem("<img src=\"" + Url("/img/a.jpg") + "\">", true);
    ASSERT_TRUE(DownloadAttachments(article, plan));
    EXPECT_EQ(article.DownDir, dir.path() + "/2024/01/02/");
    EXPECT_EQ(article.RemoteSubDir, "202401/");
    EXPECT_EQ(article.Items[0].value, "<img src=\"http://pub/files/202401/p15311205091.jpg\">");
    EXPECT_TRUE(QFile::exists(article.DownDir + "p15311205091.jpg"));
    // Modes 2 and 4 split the same date differently ("202312/05/" and "2023/1205/"), and an
    // unknown mode such as 9 gives no subfolder.
    EXPECT_EQ(DatedSubFolder(2, QDateTime(QDate(2023, 12, 5), QTime())), "202312/05/");
    EXPECT_EQ(DatedSubFolder(4, QDateTime(QDate(2023, 12, 5), QTime())), "2023/1205/");
    EXPECT_EQ(DatedSubFolder(9, QDateTime(QDate(2023, 12, 5), QTime())), "");

    TRDataFile off = article;
    off.Cj.down = false;
    // When downloading is switched off, the call still reports success.
    EXPECT_TRUE(DownloadAttachments(off, plan));
}

TEST_F(AttachmentsTest, DeleteArticleFilesTakesExactlyItsOwnFiles) {
    AddItem("<img src=\"" + Url("/img/a.jpg") + "\"><img src=\"" + Url("/img/b.png") + "\">", true);
    ASSERT_TRUE(DownloadAttachments(article, plan));
    QFile other(dir.file("keep.jpg"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    QFile partial(dir.file("x.jpg._tmp"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.close();
    // This entry points outside the download folder through "../".
    article.SavedFileList << "http://pub/files/../../escape.jpg";  // never leaves the folder
    DeleteArticleFiles(article);
    EXPECT_FALSE(QFile::exists(dir.file("p15311205091.jpg")));
    EXPECT_FALSE(QFile::exists(dir.file("p15311205092.png")));
    EXPECT_FALSE(QFile::exists(dir.file("x.jpg._tmp")));
    EXPECT_TRUE(QFile::exists(dir.file("keep.jpg")));
}
