// The import/export dialog: modes, arrangement group and parameter value texts, files
// (size limit, UTF-8 or GBK, CR LF), suggested names, and a rule import through the
// same-name question.
#include "config/rule_editor.h"
#include "config/rule_io.h"
#include "config/ui_helpers.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_db.h"
#include "storage/convert24.h"
#include "storage/rule_library.h"
#include "text/codec.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// For its lifetime it replaces both prompt hooks, records every question and message, and answers
// each question with the fixed answer. The destructor resets all of Prompts, so no lambda
// capturing a destroyed guard stays installed.
struct PromptGuard {
    explicit PromptGuard(bool answer) {
        Prompts().ask = [this, answer](const QString& t) {
            asked << t;
            return answer;
        };
        Prompts().inform = [this](const QString& t) { informed << t; };
    }
    ~PromptGuard() { Prompts() = {}; }
    QStringList asked, informed;
};

// Odd modes export: the button reads 关闭 and menu N3 shows. Even modes import: the button reads 导入
// and N2 shows. Every mode from 1 to 10 has a caption, and 11 has none.
TEST(RuleIO, ModesSetCaptionButtonAndMenu) {
    for (int mode = 1; mode <= 10; ++mode) {
        SCOPED_TRACE(mode);
        Tfrm_IO dlg(mode);
        EXPECT_EQ(dlg.header->text(), RuleIOCaption(mode));
        EXPECT_FALSE(dlg.header->text().isEmpty());
        const bool exporting = mode % 2 == 1;
        EXPECT_EQ(dlg.btn_IOdo->text(), exporting ? QStringLiteral("关闭") : QStringLiteral("导入"));
        EXPECT_EQ(dlg.N2->isVisible(), !exporting);
        EXPECT_EQ(dlg.N3->isVisible(), exporting);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("导入导出"));
    }
    EXPECT_EQ(RuleIOCaption(3), QStringLiteral("采集规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件"));
    EXPECT_EQ(RuleIOCaption(10), QStringLiteral("导入参数取值，请粘贴文本或点击“文件”菜单打开文件"));
    EXPECT_TRUE(RuleIOCaption(11).isEmpty());
}

TEST(RuleIO, ArrangementGroupsAreNamedInTurnAndHostileTextsRefused) {
    QStringList names = {QStringLiteral("组A")};
    QString item, error;
    const QString text = QStringLiteral("a<%=%>b\r\n<%~%>\r\nc<%=%>d");
    // The old item text is trimmed, and the imported text is wrapped in <@name@> ... <@/name@>
    // lines joined by CR LF. The CR LF breaks inside the imported text are dropped, so the three
    // lines become one. The new group name is appended to names.
    ASSERT_TRUE(ArrangementGroupImport(text, names, QStringLiteral(" old \r\n"), &item, &error));
    EXPECT_EQ(names.last(), QStringLiteral("导入整理组"));
    EXPECT_EQ(item, QStringLiteral("old\r\n<@导入整理组@>\r\na<%=%>b<%~%>c<%=%>d\r\n<@/导入整理组@>"));
    // Importing again onto the result finds the name taken and adds the suffix 1, so the list
    // grows to three names.
    ASSERT_TRUE(ArrangementGroupImport(text, names, item, &item, &error));
    EXPECT_EQ(names.last(), QStringLiteral("导入整理组1"));
    EXPECT_EQ(names.size(), 3);

    // Each bad text is refused: one has no <%=%> marker, and two contain the <@ or @> group
    // markers. On failure the error is set, while out and the names list stay as they were.
    for (const QString& bad : {QStringLiteral("no marker"), QStringLiteral("a<%=%>b<@x@>"), QStringLiteral("a<%=%>@>")}) {
        QStringList n;
        QString out = QStringLiteral("unchanged");
        EXPECT_FALSE(ArrangementGroupImport(bad, n, QString(), &out, &error)) << bad.toStdString();
        EXPECT_EQ(error, QStringLiteral("无效的规则数据，请重新输入"));
        EXPECT_EQ(out, QStringLiteral("unchanged"));
        EXPECT_TRUE(n.isEmpty());
    }
}

TEST(RuleIO, ParameterValuesRoundTripAndLineByLineReading) {
    const QList<QPair<QString, QString>> rows = {{QStringLiteral("title"), QStringLiteral("标题")},
                                                 {QStringLiteral("body"), QStringLiteral("line1\r\nline2\r\n\r\nx=y")},
                                                 {QStringLiteral("empty"), QString()}};
    QList<QPair<QString, QString>> back;
    QString error;
    // A round trip keeps multi-line values with blank lines, values that hold '=', and empty
    // values.
    ASSERT_TRUE(ParseParamValues(ExportParamValues(rows), &back, &error)) << error.toStdString();
    EXPECT_EQ(back, rows);

    // In the line-by-line form, lines with an empty name and lines without '=' are skipped. Each
    // line is split at its first '=', so b gets 2=3.
    ASSERT_TRUE(ParseParamValues(QStringLiteral("a=1\r\n=skipped\r\nnoequals\r\nb=2=3"), &back, &error));
    const QList<QPair<QString, QString>> lines = {{"a", "1"}, {"b", "2=3"}};
    EXPECT_EQ(back, lines);

    // One bad name refuses the whole text.
    back = {{"keep", "me"}};
    // One bad name makes the whole parse fail, and back still holds its single earlier row.
    EXPECT_FALSE(ParseParamValues(QStringLiteral("a=1\r\n<%~%>\r\nb<x=2"), &back, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(back.size(), 1);
}

TEST(RuleIO, FilesAreReadAsUtf8OrGbkAndWrittenGbkWithCrLf) {
    QString text, error;
    // Valid UTF-8 is read as UTF-8, anything else as GBK, and plain ASCII is the same either way.
    ASSERT_TRUE(DecodeImportFile(WideToUtf8(u"中文\r\n"), &text, &error));
    EXPECT_EQ(text, QStringLiteral("中文\r\n"));
    ASSERT_TRUE(DecodeImportFile(WideToGbk(u"中文"), &text, &error));
    EXPECT_EQ(text, QStringLiteral("中文"));
    ASSERT_TRUE(DecodeImportFile("plain", &text, &error));
    EXPECT_EQ(text, QStringLiteral("plain"));
    // One byte over kMaxImportTextBytes is refused with a message.
    EXPECT_FALSE(DecodeImportFile(std::string(size_t(kMaxImportTextBytes) + 1, 'a'), &text, &error));
    EXPECT_FALSE(error.isEmpty());

    // Saving turns a lone LF into CR LF, keeps an existing CR LF, adds a final CR LF when one is
    // missing, and encodes as GBK.
    EXPECT_EQ(EncodeSaveFile(QStringLiteral("a\nb\r\n中")), WideToGbk(u"a\r\nb\r\n中\r\n"));
    EXPECT_EQ(EncodeSaveFile(QStringLiteral("a\r\n")), std::string("a\r\n"));
}

// The name is taken from the memo's rule-name header line, trimmed, and prefixed with the mode's
// kind. Without a header the result is the kind's unnamed default, and mode 1 gives the plain
// 未命名.txt. A name with path parts gives a base name with no slash, so ../../etc/x becomes
// _.._etc_x.
TEST(RuleIO, SuggestedNamesAreSafeBaseNames) {
    struct Case {
        int mode;
        QString memo, expected;
    };
    const std::vector<Case> cases = {
        {3, QStringLiteral("# MK采集规则文本\r\n# 采集规则名称：新闻 \r\n# 版本号"), QStringLiteral("采集规则 - 新闻.txt")},
        {6, QStringLiteral("nothing"), QStringLiteral("未命名中间规则.txt")},
        {7, QStringLiteral("# 发布规则名称：../../etc/x\r\n#"), QStringLiteral("发布规则 - _.._etc_x.txt")},
        {1, QStringLiteral("a<%=%>b"), QStringLiteral("未命名.txt")},
    };
    for (const Case& c : cases) {
        const QString name = SuggestedFileName(c.mode, c.memo);
        EXPECT_EQ(name, c.expected) << c.mode;
        EXPECT_FALSE(name.contains(u'/'));
    }
}

TEST(RuleIO, DialogOpensAndSavesFilesAndChecksImports) {
    mktest::TempDir dir;
    PromptGuard prompts(true);
    Tfrm_IO exp(3);
    exp.Mcontent->setPlainText(QStringLiteral("中\nb"));
    // SaveFile writes the memo as GBK with CR LF endings, and OpenFile in an import mode reads the
    // same bytes back as text.
    ASSERT_TRUE(exp.SaveFile(dir.file("r.txt")));
    QFile f(dir.file("r.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), WideToGbk(u"中\r\nb\r\n"));

    Tfrm_IO imp(10);
    ASSERT_TRUE(imp.OpenFile(dir.file("r.txt")));
    EXPECT_EQ(imp.Text(), QStringLiteral("中\r\nb\r\n"));

    // Mode 2 refuses a text without the marker and stays open.
    Tfrm_IO grp(2);
    grp.Mcontent->setPlainText(QStringLiteral("nothing"));
    // A refused import shows the invalid-data message and keeps the dialog open. A text with the
    // marker is accepted and ends the dialog as Accepted.
    EXPECT_FALSE(grp.ImportClicked());
    EXPECT_EQ(prompts.informed, QStringList{QStringLiteral("无效的规则数据，请重新输入")});
    grp.Mcontent->setPlainText(QStringLiteral("a<%=%>b"));
    EXPECT_TRUE(grp.ImportClicked());
    EXPECT_EQ(grp.result(), QDialog::Accepted);

    // Rule imports: an empty memo does nothing, another kind's text is refused with its
    // reason and the dialog stays open.
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    prompts.informed.clear();
    Tfrm_IO rule(4);
    // With an empty memo there is nothing to import, so nothing is shown and the call returns
    // false.
    EXPECT_FALSE(rule.ImportClicked());
    EXPECT_TRUE(prompts.informed.isEmpty());
    // Mode 4 refuses a text whose header belongs to another rule kind, shows a message starting
    // with the reason, and stays open. Mode 6 takes the same text.
    rule.Mcontent->setPlainText(QStringLiteral("# MK中间规则文本\n[name]\nYQ==\n[/name]"));
    EXPECT_FALSE(rule.ImportClicked());
    ASSERT_EQ(prompts.informed.size(), 1);
    EXPECT_TRUE(prompts.informed[0].startsWith(QStringLiteral("无效的规则文本")));
    EXPECT_NE(rule.result(), QDialog::Accepted);
    Tfrm_IO keyRule(6);
    keyRule.Mcontent->setPlainText(QStringLiteral("# MK中间规则文本\n[name]\nYQ==\n[/name]"));
    EXPECT_TRUE(keyRule.ImportClicked());
}

TEST(RuleIO, ExportOptionRebuildsTheTextWithSecrets) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    const int id = db.insert("rule_c", {{"name", "c"}, {"lgcookies", "sid=42"}});
    Tfrm_IO dlg(3);
    // The dialog builds its text through this callback and passes the state of the secrets box.
    // The box is shown and unticked by default, so the Base64 form of the cookie is left out.
    // Ticking it rebuilds the text with the cookie included.
    dlg.SetExportSource([id](bool s) { return ExportRuleText("cj", QString::number(id), s); });
    EXPECT_FALSE(dlg.secrets->isHidden());
    EXPECT_FALSE(dlg.secrets->isChecked());
    EXPECT_FALSE(dlg.Text().contains(EncodeRuleBase64("sid=42")));
    dlg.secrets->setChecked(true);
    EXPECT_TRUE(dlg.Text().contains(EncodeRuleBase64("sid=42")));
}

TEST(RuleIO, RuleImportAsksBeforeOverwriting) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    const int id = db.insert("rule_key", {{"name", "k"}, {"g_id", 1}, {"usenum", 5}});
    const QString text = ExportRuleText("key", QString::number(id));
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        // Each round first sets usenum to 9, so reading back 5 shows that the imported text's
        // value was written.
        db.dm().Conn.exec(QStringLiteral("update rule_key set usenum=9 where id=") + QString::number(id));
        PromptGuard prompts(yes);
        qint64 newId = 0;
        QString error;
        // The same name is found, so exactly one question is asked. Yes overwrites the existing
        // row, keeping its id and group 1. No inserts a new row named k(1) in the given group 2.
        ASSERT_TRUE(ImportRuleTextAsked(nullptr, "key", text, "2", &newId, &error)) << error.toStdString();
        EXPECT_EQ(prompts.asked, QStringList{QStringLiteral("发现相同名称规则，是否覆盖？")});
        QSqlQuery q(db.dm().Conn);
        q.exec("select name, usenum, g_id from rule_key where id=" + QString::number(newId));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(newId == id, yes);
        EXPECT_EQ(q.value(0).toString(), yes ? QStringLiteral("k") : QStringLiteral("k(1)"));
        EXPECT_EQ(q.value(1).toInt(), 5);
        EXPECT_EQ(q.value(2).toInt(), yes ? 1 : 2);
    }
    QString error;
    // A text of another kind is refused with a reason, and a null newId pointer is accepted.
    EXPECT_FALSE(ImportRuleTextAsked(nullptr, "key", QStringLiteral("# MK采集规则文本"), "2", nullptr, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无效的规则文本")));
}

TEST(RuleIO, EditorImportWritesPendingEditsFirstAndSelectsTheImportedRule) {
    mktest::TestDb db;
    ASSERT_TRUE(db.ok());
    const int g1 = db.insert("glist", {{"g_name", QStringLiteral("组一")}, {"g_type", "key"}});
    const int g2 = db.insert("glist", {{"g_name", QStringLiteral("组二")}, {"g_type", "key"}});
    const int a = db.insert("rule_key", {{"name", "A"}, {"g_id", g1}, {"key_title", "ka"}});
    const int b = db.insert("rule_key", {{"name", "B"}, {"g_id", g2}, {"key_title", "kb"}});
    const QString text = ExportRuleText("key", QString::number(a));
    PromptGuard prompts(false);  // "No": import under a new name

    SimpleRuleEditor ed(QStringLiteral("key"), QStringLiteral("key_title"));
    ASSERT_TRUE(ed.Init());
    ASSERT_TRUE(ed.SelectItem(QString::number(b)));
    ed.Memo()->setPlainText(QStringLiteral("pending edit"));
    int askedMode = 0;
    // WireRuleIO makes the editor's import ask this callback for the mode and text instead of
    // opening the dialog.
    WireRuleIO(&ed, [&](int mode, QString* t) {
        askedMode = mode;
        *t = text;
        return true;
    });
    // ImportRule first writes B's pending memo edit. It then imports into the selected node's
    // group g2; because the answer is no, the rule is named A(1), and that new node becomes
    // current.
    ed.ImportRule();
    EXPECT_EQ(askedMode, 6);
    EXPECT_EQ(prompts.asked, QStringList{QStringLiteral("发现相同名称规则，是否覆盖？")});
    QSqlQuery q(db.dm().Conn);
    q.exec(QStringLiteral("select key_title from rule_key where id=") + QString::number(b));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("pending edit"));
    q.exec(QStringLiteral("select id, g_id, key_title from rule_key where name='A(1)'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toInt(), g2);  // the selected node's group
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("ka"));
    ASSERT_TRUE(ed.Tree()->currentItem());
    EXPECT_EQ(ed.Tree()->currentItem()->text(0), QStringLiteral("A(1)"));

    // A refused text changes nothing and says why.
    WireRuleIO(&ed, [](int, QString* t) {
        *t = QStringLiteral("# MK采集规则文本");
        return true;
    });
    // The refused text adds no row, so the count stays at three (A, B, A(1)), and the reason is
    // shown.
    ed.ImportRule();
    ASSERT_FALSE(prompts.informed.isEmpty());
    EXPECT_TRUE(prompts.informed.last().startsWith(QStringLiteral("无效的规则文本")));
    q.exec(QStringLiteral("select count(*) from rule_key"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
}

}  // namespace
