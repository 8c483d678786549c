// An article with a picture and a file attachment run from end to end by the main
// window: the files are downloaded, the picture watermarked, both uploaded to a real
// local FTP server before or after the post (the plan's postsort), and the posted
// content links the published addresses.
#include "fixtures/ftp_server.h"
#include "fixtures/scripted.h"
#include "fixtures/target_site.h"
#include "fixtures/temp_dir.h"
#include "net/ftp_upload.h"
#include "road_window.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>

#include <atomic>

using namespace mktest;

namespace {

QByteArray Png(int w, int h, QColor colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

class RoadFiles : public RoadWindowTest {
protected:
    void SetUp() override {
        RoadWindowTest::SetUp();
        ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
        QFile f(markFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Png(10, 10, Qt::red));
        site.server().route("/img/a.png").header("Content-Type", "image/png").body(Png(120, 80, Qt::white).toStdString());
        site.server().route("/files/doc.zip").header("Content-Type", "application/zip").body("ZIPDATA");
        // The picture is linked on both content pages; it is fetched once.
        site.addList("gbk", 1, {{"301", "图文文章", {"<p>图<img src=\"" + pic + "\"></p>",
                                                     "<a href=\"" + zip + "\">附件</a><img src=\"" + pic + "\">"}}});
    }
    void TearDown() override {
        RoadWindowTest::TearDown();
        mk::ShutdownUploadWorker();
    }
    // A fresh start for one case: no rows or plans, empty FTP root.
    void Clear() {
        Exec("delete from list");
        Exec("delete from plan");
        QDir(ftp.root()).removeRecursively();
        QDir().mkpath(ftp.root());
        site.server().clearRequests();
    }
    // The plan of one article with attachments, uploading to the FTP server at the port.
    int FilesPlan(bool postsort, int ftpPort, const std::string& postUrl) {
        const int cj = CollectionRule("图文来源", QString::fromStdString(site.url("/gbk/list_1.html")), true);
        const int key = KeyRule({{"imgmark", -1}, {"imgmarkfilename", markFile}, {"imgwz", 9}, {"imgalpha", 255}});
        const int post = PostRule("图文发布", {
            {"URLpost", QString::fromStdString(postUrl)},
            {"FTP", -1},
            {"FTPserver", "127.0.0.1"},
            {"FTPport", ftpPort},
            {"FTPuser", ftp.user()},
            {"FTPpsw", ftp.password()},
            {"FTPpasv", 1},
            {"pathfile", "site\\up"},
            {"ymupdir", 1},
            {"URLfile", "http://pub.example/up"},
        });
        return Plan("图文方案", cj, key, post,
                    {{"postsort", postsort ? -1 : 0}, {"filepath", downloads.path()}, {"prename", "p"},
                     {"deldownfile", -1}});
    }
    static std::vector<std::string> PostsTo(TargetSite& target, const std::string& path) {
        std::vector<std::string> posts;
        for (const RecordedRequest& r : target.Server().requests())
            if (r.path() == path) posts.push_back(r.body);
        return posts;
    }
    QStringList Downloads() const { return QDir(downloads.path()).entryList(QDir::Files); }

    FtpServer ftp;
    FixedClock clock{QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12))};
    TempDir downloads;
    TempDir marks;
    const QString markFile = marks.file("mark.png");
    SourceSite site{[](const std::string& utf8) { return mk::WideToGbk(QString::fromStdString(utf8)); }};
    const std::string pic = site.url("/img/a.png");
    const std::string zip = site.url("/files/doc.zip");
    const QString remote = ftp.root() + "/site/up/202403/";
};

TEST_F(RoadFiles, AttachmentsAreUploadedBeforeOrAfterThePost) {
    struct Case {
        bool postsort;
        bool filesUpAtPost;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postsort ? "upload before posting" : "upload after posting");
        Clear();
        TargetSite target;
        std::atomic<bool> upAtPost{false};
        target.Server().route("/post_files.php").handler([&](const RecordedRequest&, HttpRoute& reply) {
            upAtPost = QDir(remote).entryList(QDir::Files).size() == 2;
            reply.body("[ok]");
        });
        const int plan = FilesPlan(c.postsort, ftp.port(), target.Server().url("/post_files.php"));

        ASSERT_TRUE(RunPlans({plan})) << InfoText().toStdString();
        const std::vector<QVariantMap> rows = ListRows(plan);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["errflag"].toInt(), 0) << InfoText().toStdString();
        EXPECT_NE(rows[0]["postflag"].toInt(), 0);
        EXPECT_EQ(upAtPost.load(), c.filesUpAtPost);

        // Names: prefix, article id, day and time of the article, running number.
        const QString stem = "p" + rows[0]["id"].toString() + "09101112";
        const QString picName = stem + "1.png", zipName = stem + "2.zip";
        EXPECT_EQ(QDir(remote).entryList(QDir::Files, QDir::Name), (QStringList{picName, zipName}));
        EXPECT_EQ(ftp.readFile("site/up/202403/" + zipName), QByteArray("ZIPDATA"));
        const QImage up = QImage::fromData(ftp.readFile("site/up/202403/" + picName));
        ASSERT_FALSE(up.isNull());
        EXPECT_EQ(up.size(), QSize(120, 80));
        EXPECT_EQ(QColor(up.pixel(115, 75)), QColor(Qt::red)) << "the mark sits in the bottom right corner";
        EXPECT_EQ(QColor(up.pixel(5, 5)), QColor(Qt::white));
        EXPECT_EQ(InfoText().count(QString::fromStdString(pic)), 1) << "one download for both links";

        // The post links the published addresses; the downloads were removed after the upload.
        const std::string published = "http://pub.example/up/202403/";
        const std::string content = "<p>图<img src=\"" + published + picName.toStdString() + "\"></p>\r\n<a href=\"" +
                                    published + zipName.toStdString() + "\">附件</a><img src=\"" + published +
                                    picName.toStdString() + "\">";
        EXPECT_EQ(PostsTo(target, "/post_files.php"),
                  (std::vector<std::string>{"subject=" + Pct(Gbk("图文文章")) + "&body=" +
                                            Pct(mk::WideToGbk(QString::fromStdString(content)))}));
        EXPECT_TRUE(Downloads().isEmpty()) << Downloads().join(",").toStdString();
    }
}

// An FTP server that cannot be reached: before posting the article is not posted; after
// posting it is marked posted with the upload's code, so it is never posted again.
TEST_F(RoadFiles, AFailedUploadMarksTheRowOnce) {
    const int closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return int(probe.serverPort());  // closed again when the probe goes
    }();
    struct Case {
        bool postsort;
        bool postflag;
        size_t posts;
    } cases[] = {{true, false, 0}, {false, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postsort ? "upload before posting" : "upload after posting");
        Clear();
        TargetSite target;
        const int plan = FilesPlan(c.postsort, closedPort, target.PostUrl());
        ASSERT_TRUE(RunPlans({plan})) << InfoText().toStdString();
        const std::vector<QVariantMap> rows = ListRows(plan);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["errflag"].toInt(), 8) << InfoText().toStdString();
        EXPECT_NE(rows[0]["actionflag"].toInt(), 0);
        EXPECT_EQ(rows[0]["postflag"].toInt() != 0, c.postflag);
        EXPECT_EQ(target.Posts().size(), c.posts);
        EXPECT_TRUE(QDir(remote).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(Downloads().isEmpty()) << "the article's downloads are deleted: " << Downloads().join(",").toStdString();
    }
}

}  // namespace
