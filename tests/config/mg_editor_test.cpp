// The processing-rule editor: synonym line count, watermark position shown and stored,
// synonym files (code page, line ends, size limit), the preview's opacity, memo tidying
// at OK and the rendered watermark page.
#include "common/settings.h"
#include "config/mg_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/temp_dir.h"
#include "config/editor_db.h"
#include "fixtures/test_db.h"
#include "text/codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Traced through the cases, a final CR LF ends the last line without starting a new one, a blank
// line between two line ends still counts, a lone LF also splits lines, and empty text has no
// lines at all.
TEST(MgLogic, SynonymLineCount) {
    struct Case {
        const char* text;
        int lines;
    };
    for (const Case& c : {Case{"", 0}, Case{"a=b", 1}, Case{"a=b\r\n", 1}, Case{"a=b\r\nc=d", 2},
                          Case{"a=b\r\n\r\n", 2}, Case{"\r\n", 1}, Case{"a\nb\nc", 3}})
        EXPECT_EQ(SynonymLineCount(QString::fromUtf8(c.text)), c.lines) << c.text;
}

// Null, 0, 10 and a non-number all show as 5, while 1 and 9 show as themselves, so only whole
// numbers 1 to 9 pass through.
TEST(MgLogic, ShownWatermarkPosition) {
    EXPECT_EQ(ShownWatermarkPosition(QVariant()), 5);
    EXPECT_EQ(ShownWatermarkPosition(QVariant(0)), 5);
    EXPECT_EQ(ShownWatermarkPosition(QVariant(10)), 5);
    EXPECT_EQ(ShownWatermarkPosition(QVariant(QStringLiteral("x"))), 5);
    EXPECT_EQ(ShownWatermarkPosition(QVariant(1)), 1);
    EXPECT_EQ(ShownWatermarkPosition(QVariant(9)), 9);
    EXPECT_EQ(WatermarkPositionName(5), QStringLiteral("正中"));
}

TEST(MgLogic, SynonymFilesKeepTheirText) {
    mktest::TempDir dir;
    const QString text = QStringLiteral("中国=中华=华夏\r\n旧词=新词 =");
    // Written as GBK with CR LF after every line; read back the same.
    ASSERT_TRUE(WriteSynonymFile(dir.file("w.txt"), text));
    QFile f(dir.file("w.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    EXPECT_EQ(bytes.toStdString(), WideToGbk(text + QStringLiteral("\r\n")));
    QString back;
    ASSERT_TRUE(ReadSynonymFile(dir.file("w.txt"), &back));
    // Reading does not strip the CR LF that writing appended.
    EXPECT_EQ(back, text + QStringLiteral("\r\n"));
    // UTF-8 with LF line ends is read as UTF-8.
    QFile u(dir.file("u.txt"));
    ASSERT_TRUE(u.open(QIODevice::WriteOnly));
    u.write(QStringLiteral("好=佳\n快=迅速\n").toUtf8());
    u.close();
    ASSERT_TRUE(ReadSynonymFile(dir.file("u.txt"), &back));
    // The LF-only file comes back with CR LF line ends, the same form the GBK file gives.
    EXPECT_EQ(back, QStringLiteral("好=佳\r\n快=迅速\r\n"));
    // Over 32 MB: refused.
    QFile big(dir.file("big.txt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing pads the file with zeros to one byte past 32 MiB, the smallest size that is
    // refused.
    ASSERT_TRUE(big.resize(32LL * 1024 * 1024 + 1));
    big.close();
    QString error;
    // The output is preset so the test can show that a refused read leaves it unchanged.
    back = QStringLiteral("kept");
    EXPECT_FALSE(ReadSynonymFile(dir.file("big.txt"), &back, &error));
    EXPECT_EQ(back, QStringLiteral("kept"));
    EXPECT_FALSE(error.isEmpty());
}

// At opacity 0 only the chessboard shows, with a cell edge between x=1 and x=9. At 128, black over
// the white cell gives about 255 − 128 = 127 in each channel, which is why the check allows ±2.
TEST(MgLogic, PreviewBlendsTheLogoAtTheLayerOpacity) {
    QImage logo(16, 16, QImage::Format_ARGB32);
    logo.fill(Qt::black);
    const QImage solid = WatermarkPreview(logo, 255);
    const QImage clear = WatermarkPreview(logo, 0);
    const QImage half = WatermarkPreview(logo, 128);
    EXPECT_EQ(QColor(solid.pixel(1, 1)), QColor(Qt::black));
    EXPECT_EQ(QColor(clear.pixel(1, 1)), QColor(Qt::white));               // chessboard cell
    EXPECT_EQ(QColor(clear.pixel(9, 1)), QColor(204, 204, 204));           // the next cell
    EXPECT_NEAR(QColor(half.pixel(1, 1)).red(), 127, 2);
    EXPECT_TRUE(WatermarkPreview(QImage(), 255).isNull());
}

// Each test gets one rule row in a fresh database. Its id goes into Settings.recmg, which is where
// Init finds the rule to load.
class MgEditorTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        // Captured notices let tests read what the editor reported, and TearDown clears the hook
        // so no later test writes into a destroyed fixture.
        Prompts().inform = [this](const QString& t) { messages << t; };
        const qint64 g = Exec("insert into glist (g_name, g_type) values ('处理组', 'key')");
        // The content keywords get a leading space and a blank line so a later test can show that
        // OK stores this memo untouched.
        a = Exec(QStringLiteral("insert into rule_key (name, g_id, key_title, key_content, mg_title) values "
                                "('A', %1, 'k1', ' c1 \r\n\r\nc2', 'm1')")
                     .arg(g));
        Settings.recmg = int(a);
    }
    void TearDown() override { Prompts().inform = nullptr; }
    static qint64 Exec(const QString& sql) { return mktest::ExecSql(sql); }
    static QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }

    mktest::TestDb db;
    mktest::TempDir dir;
    QStringList messages;
    qint64 a = 0;
};

// Clicking 5 while 5 already shows still enables Apply. Going through 9 and back makes OK write 5,
// and the stored 5 tells a written value apart from null, which toInt reads as 0.
TEST_F(MgEditorTest, NullPositionShowsCentreAndAClickStoresIt) {
    TFrm_pz_mg ed;
    ASSERT_TRUE(ed.Init());
    EXPECT_EQ(ed.positions->checkedId(), 5);
    EXPECT_EQ(ed.positions->checkedButton()->text(), QStringLiteral("正中"));
    EXPECT_EQ(ed.Alphabar->value(), 255);  // null opacity
    ed.positions->button(5)->click();
    EXPECT_TRUE(ed.ApplyButton()->isEnabled());
    ed.positions->button(9)->click();
    ed.positions->button(5)->click();
    ed.OkButton()->click();
    EXPECT_EQ(Scalar(QStringLiteral("select imgwz from rule_key where id=%1").arg(a)).toInt(), 5);
}

TEST_F(MgEditorTest, SynonymImportCountsLinesAndOkTidiesTheListMemos) {
    QFile f(dir.file("syn.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Ten GBK lines, each ending in CR LF, so the import must count 10.
    for (int i = 0; i < 10; ++i) f.write(WideToGbk(QStringLiteral("旧%1=新%1\r\n").arg(i)).c_str());
    f.close();
    TFrm_pz_mg ed;
    ASSERT_TRUE(ed.Init());
    EXPECT_EQ(ed.Lsynwordnum->text(), QStringLiteral("共计：0"));
    // This hook stands in for the file dialog. A save call must propose the default word-list name
    // and gets out.txt, and an open call gets syn.txt.
    ed.pickSynonymFile = [&](bool save, const QString& suggested) {
        if (save) EXPECT_EQ(suggested, QStringLiteral("伪原创词表.txt"));
        return save ? dir.file("out.txt") : dir.file("syn.txt");
    };
    ed.btn_loginClick();
    EXPECT_EQ(ed.Lsynwordnum->text(), QStringLiteral("共计：10"));
    EXPECT_TRUE(ed.ApplyButton()->isEnabled());
    ed.RzButton1Click();
    QFile out(dir.file("out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const std::string written = out.readAll().toStdString();
    // The export must begin with the first imported line and match the memo's GBK size byte for
    // byte.
    EXPECT_EQ(written.substr(0, WideToGbk(QStringLiteral("旧0=新0\r\n")).size()), WideToGbk(QStringLiteral("旧0=新0\r\n")));
    EXPECT_EQ(written.size(), WideToGbk(MemoText(ed.Synword)).size());
    out.close();
    // OK trims each title line, drops blank lines and joins the rest with CR LF without a final
    // one: "  k1 \n\n k2\n" becomes "k1\r\nk2".
    ed.keytitle->setPlainText(QStringLiteral("  k1 \n\n k2\n"));
    ed.OkButton()->click();
    EXPECT_EQ(Scalar(QStringLiteral("select key_title from rule_key where id=%1").arg(a)), QStringLiteral("k1\r\nk2"));
    // The content keywords are written as typed.
    EXPECT_EQ(Scalar(QStringLiteral("select key_content from rule_key where id=%1").arg(a)), QStringLiteral(" c1 \r\n\r\nc2"));
    EXPECT_EQ(SynonymLineCount(Scalar(QStringLiteral("select synword from rule_key where id=%1").arg(a))), 10);
}

TEST_F(MgEditorTest, LogoBrowseShowsThePreviewAndRendersTheWatermarkPage) {
    QImage logo(120, 60, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        p.setBrush(QColor(200, 30, 30));
        p.drawEllipse(5, 5, 110, 50);
        p.setPen(Qt::white);
        p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("LOGO"));
    }
    ASSERT_TRUE(logo.save(dir.file("logo.png")));
    TFrm_pz_mg ed;
    ASSERT_TRUE(ed.Init());
    // Typing into the path changes nothing; only the browse button sets it.
    EXPECT_TRUE(ed.DBimgmarkfilename->isReadOnly());
    ed.pickLogo = [&] { return dir.file("logo.png"); };
    // The opacity is set away from full first, so the jump back to 255 shows that browsing resets
    // it.
    ed.Alphabar->setValue(40);
    ed.btn_imgpathClick();
    EXPECT_EQ(ed.Alphabar->value(), 255);
    ASSERT_FALSE(ed.ImgView->pixmap().isNull());
    ed.Alphabar->setValue(128);
    ed.Pages->setCurrentIndex(3);
    // The editor is shown and events are run so that grab captures a laid-out page.
    ed.show();
    QCoreApplication::processEvents();
    const QString shots = QStringLiteral(MK_PROGRAM_DIR) + QStringLiteral("/../screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(ed.grab().save(shots + "/mg_editor_watermark.png"));
    ed.hide();
    ed.OkButton()->click();
    EXPECT_EQ(Scalar(QStringLiteral("select imgmarkfilename from rule_key where id=%1").arg(a)), dir.file("logo.png"));
    // The opacity set after browsing is the one stored, not the 255 that browsing set.
    EXPECT_EQ(Scalar(QStringLiteral("select imgalpha from rule_key where id=%1").arg(a)).toInt(), 128);
}

}  // namespace
