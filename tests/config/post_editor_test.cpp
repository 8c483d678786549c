// The posting-rule editor on a small database: the grid save with its refusals and the
// rule kept while rows are unsaved, the switches written to the row, field name checks
// stopping OK, code-page list values, parameter import/export and the login address.
#include "common/settings.h"
#include "config/post_editor.h"
#include "config/ui_helpers.h"
#include "config/editor_db.h"
#include "fixtures/test_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Each test gets a fresh database with one post group that holds two rules: A, with the subject
// and body parameters and their values, code page 8 and both switches set to -1, and B, which is
// empty. Refusals are gathered into messages, and every question is answered yes.
class PostEditorTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        // Refusals are collected as text instead of coming up as boxes. TearDown clears both
        // hooks, so no later test calls into this destroyed fixture.
        Prompts().inform = [this](const QString& t) { messages << t; };
        Prompts().ask = [](const QString&) { return true; };
        // Exec returns the id of the inserted row, and this group id becomes the g_id of both
        // rules.
        const qint64 g = Exec("insert into glist (g_name, g_type) values ('发布组', 'post')");
        a = Exec(QStringLiteral("insert into rule_post (name, g_id, ptitle, pcontent, ppsw, codepage, isreply, isloginpost, "
                                "paralist, paralistvalue) values ('A', %1, 'subject', 'body', 'pw', 8, -1, -1, "
                                "'subject\r\nbody\r\n', '<@subject@><[标题]><@/subject@>\r\n<@body@>一\r\n二<@/body@>\r\n')")
                     .arg(g));
        b = Exec(QStringLiteral("insert into rule_post (name, g_id) values ('B', %1)").arg(g));
        // The checks below expect the editor to start on rule A, whose id is stored here.
        Settings.recpost = int(a);
    }
    void TearDown() override {
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
    }
    static qint64 Exec(const QString& sql) { return mktest::ExecSql(sql); }
    static QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }

    mktest::TestDb db;
    QStringList messages;
    qint64 a = 0, b = 0;
};

TEST_F(PostEditorTest, ShowsTheRowGridListsAndSwitches) {
    TFrm_pz_post ed;
    ASSERT_TRUE(ed.Init());
    // The paralistvalue text holds one tagged value per name in paralist, so A shows two rows, and
    // the body value keeps its inner CRLF.
    ASSERT_EQ(ed.paralist->rowCount(), 2);
    EXPECT_EQ(ed.paralist->item(1, 1)->text(), QStringLiteral("一\r\n二"));
    EXPECT_EQ(ed.CBcodepage->currentText(), QStringLiteral("简体(gb2312)转繁体UTF-8"));  // value 8, fourth entry
    EXPECT_TRUE(ed.isreply->isChecked());    // replies win over simulated posting
    EXPECT_FALSE(ed.isloginpost->isChecked());
    EXPECT_TRUE(ed.URLreply->isEnabled());
    EXPECT_FALSE(ed.postaddurl->isEnabled());
    EXPECT_FALSE(ed.btn_parasave->isEnabled());
    // Choosing a code page stores its value, not its list place.
    ed.CBcodepage->setCurrentIndex(4);
    // setCurrentIndex alone does not emit activated, the signal the editor stores from, so it is
    // emitted by hand. List place 4 is then stored as value 3, as checked after Apply.
    emit ed.CBcodepage->activated(4);
    // Switching simulated posting on switches replies off in the row.
    ed.isloginpost->click();
    EXPECT_FALSE(ed.isreply->isChecked());
    EXPECT_TRUE(ed.postaddurl->isEnabled());
    ASSERT_TRUE(ed.Apply());
    EXPECT_EQ(Scalar(QStringLiteral("select codepage from rule_post where id=%1").arg(a)).toInt(), 3);
    EXPECT_EQ(Scalar(QStringLiteral("select isreply from rule_post where id=%1").arg(a)).toInt(), 0);
    EXPECT_NE(Scalar(QStringLiteral("select isloginpost from rule_post where id=%1").arg(a)).toInt(), 0);
    // Rejecting closes the editor without another save; the row checks above were made after Apply
    // wrote it.
    ed.done(QDialog::Rejected);
}

TEST_F(PostEditorTest, GridSaveRefusalsStopOkAndKeepTheRule) {
    TFrm_pz_post ed;
    ASSERT_TRUE(ed.Init());
    // The new third row is named like A's password parameter ppsw, so the grid save refuses it,
    // names item 3 and selects row index 2.
    ed.AddGridRow(QStringLiteral("pw"), QStringLiteral("x"));  // the password parameter
    EXPECT_TRUE(ed.btn_parasave->isEnabled());
    ed.btn_parasaveClick();
    EXPECT_EQ(messages.value(0), QStringLiteral("密码参数不能在此设置，请修改第3项"));
    EXPECT_EQ(ed.paralist->currentRow(), 2);
    // Leaving the rule with the refused rows keeps it.
    ed.Tree()->setCurrentItem(ed.FindNode(QString::number(b)));
    QCoreApplication::processEvents();
    EXPECT_EQ(ed.Rules()->CurrentId(), a);
    EXPECT_EQ(ed.Tree()->currentItem()->text(0), QStringLiteral("A"));
    // OK tries the save again and is refused again; nothing is written.
    messages.clear();
    // Accepting runs the grid save again, so the same refusal comes back before anything is
    // written.
    ed.done(QDialog::Accepted);
    EXPECT_EQ(messages.value(0), QStringLiteral("密码参数不能在此设置，请修改第3项"));
    EXPECT_FALSE(ed.isHidden() && ed.result() == QDialog::Accepted);
    // Fixed: a row with a multi-line value is stored and read back.
    ed.paralist->item(2, 0)->setText(QStringLiteral("extra"));
    ed.paralist->item(2, 1)->setText(QStringLiteral("l1\r\nl2"));
    ed.btn_parasaveClick();
    ASSERT_TRUE(ed.Apply());
    EXPECT_EQ(Scalar(QStringLiteral("select paralist from rule_post where id=%1").arg(a)),
              QStringLiteral("subject\r\nbody\r\nextra\r\n"));
    EXPECT_EQ(Scalar(QStringLiteral("select paralistvalue from rule_post where id=%1").arg(a)),
              QStringLiteral("<@subject@><[标题]><@/subject@>\r\n<@body@>一\r\n二<@/body@>\r\n<@extra@>l1\r\nl2<@/extra@>\r\n"));
    ed.done(QDialog::Rejected);
}

// An added row that is not saved by hand is saved into A when B is chosen, and B then shows an
// empty grid with saving disabled.
TEST_F(PostEditorTest, LeavingARuleSavesItsRowsFirst) {
    TFrm_pz_post ed;
    ASSERT_TRUE(ed.Init());
    ed.AddGridRow(QStringLiteral("tid"), QStringLiteral("7"));
    ed.Tree()->setCurrentItem(ed.FindNode(QString::number(b)));
    QCoreApplication::processEvents();
    EXPECT_EQ(ed.Rules()->CurrentId(), b);
    EXPECT_EQ(ed.paralist->rowCount(), 0);
    EXPECT_FALSE(ed.btn_parasave->isEnabled());
    ASSERT_TRUE(ed.Apply());
    EXPECT_EQ(Scalar(QStringLiteral("select paralist from rule_post where id=%1").arg(a)),
              QStringLiteral("subject\r\nbody\r\ntid\r\n"));
    ed.CancelButton()->click();
}

TEST_F(PostEditorTest, FaultyFieldNameStopsApply) {
    TFrm_pz_post ed;
    ASSERT_TRUE(ed.Init());
    // The quote in the name is refused. textEdited is emitted by hand because setText does not
    // emit it, and without it the editor would not see the change.
    ed.psurl->setText(QStringLiteral("u'rl"));
    emit ed.psurl->textEdited(ed.psurl->text());
    EXPECT_FALSE(ed.Apply());
    EXPECT_EQ(messages.value(0), QStringLiteral("名称不能含有“< > = / @ % ' ”等符号"));
    // The refused Apply leaves psurl empty in the row.
    EXPECT_EQ(Scalar(QStringLiteral("select psurl from rule_post where id=%1").arg(a)), QString());
    ed.CancelButton()->click();
}

TEST_F(PostEditorTest, ParameterTextsAndLoginAddress) {
    TFrm_pz_post ed;
    ASSERT_TRUE(ed.Init());
    QString exported;
    // Mode 9 hands out the export text and mode 10 supplies the import text. Entries are written
    // as name=value and separated by <%~%> lines, so n2 is read as one value, a\r\nb, and the grid
    // grows from two rows to four.
    ed.paraIOHook = [&](int mode, QString* text) {
        if (mode == 9) exported = *text;
        if (mode == 10) *text = QStringLiteral("n1=v1\r\n<%~%>\r\nn2=a\r\nb");
        return true;
    };
    ed.ExportParas();
    EXPECT_EQ(exported, QStringLiteral("subject=<[标题]>\r\n<%~%>\r\nbody=一\r\n二"));
    ed.ImportParas();
    ASSERT_EQ(ed.paralist->rowCount(), 4);
    EXPECT_EQ(ed.paralist->item(3, 1)->text(), QStringLiteral("a\r\nb"));
    EXPECT_TRUE(ed.btn_parasave->isEnabled());

    int opened = 0;
    ed.loginHook = [&](const QString&, QString* cookies) {
        ++opened;
        *cookies = QStringLiteral("sid=1; t=2");
        return true;
    };
    for (const char* url : {"", "http://"}) {
        ed.postaddurl->setText(QString::fromUtf8(url));
        ed.Btn_GetCookieClick();
        EXPECT_EQ(messages.last(), QStringLiteral("请填写正确登录网址"));
    }
    EXPECT_EQ(opened, 0);
    ed.postaddurl->setText(QStringLiteral("http://127.0.0.1/login"));
    ed.Btn_GetCookieClick();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ed.postcookies->toPlainText(), QStringLiteral("sid=1; t=2"));
    ed.CancelButton()->click();
}

TEST_F(PostEditorTest, RendersItsPages) {
    // MK_PROGRAM_DIR comes from the build; the screenshots go to a folder next to it.
    const QString dir = QStringLiteral(MK_PROGRAM_DIR) + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    TFrm_pz_post ed;
    ASSERT_TRUE(ed.Init());
    ed.Tree()->expandAll();
    // The window is shown so that grab renders each page laid out at full size.
    ed.show();
    // There is one file name per page, so names must cover every page of Pages.
    const char* names[] = {"basic", "items", "accounts", "translation", "ftp", "web_post"};
    for (int page = 0; page < ed.Pages->count(); ++page) {
        ed.Pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        const QPixmap pm = ed.grab();
        EXPECT_GT(pm.width(), 700);
        EXPECT_TRUE(pm.save(dir + "/post_editor_" + names[page] + ".png"));
    }
    ed.hide();
}

}  // namespace
