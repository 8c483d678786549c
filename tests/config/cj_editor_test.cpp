// The collection-rule editor: its field checks and trims as plain functions, the removal
// of unposted articles, and the window on a small database (OK / Cancel / Apply with the
// checks, field exits, paging tab enabling, login address fill), plus its tabs rendered.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/cj_fields.h"
#include "config/cj_tests.h"
#include "config/test_windows.h"
#include "text/codec.h"
#include "config/ui_helpers.h"
#include "config/editor_db.h"
#include "config/editor_input.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QPixmap>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mk;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// ---------------------------------------------------------------- plain functions

TEST(CjFields, ValidateCjFieldsEdgeCases) {
    // Each row is one ValidateCjFields input and its expected outcome. The tab is -1 whenever the
    // check passes, and urlattrAfter compares the attribute list as the check leaves it, because
    // the check rewrites the fields it is given.
    struct Case {
        const char* name;
        const char* filetype;
        const char* urlattr;
        const char* filedownsign;
        bool down;
        bool passed;
        int tab;
        const char* message;       // "" when passed
        const char* urlattrAfter;  // nullptr: not looked at
    };
    // These two expected messages are shared by several rows: kAttr for bad attribute names on the
    // basic tab, kExt for bad extensions on the download tab.
    const char* kAttr = "属性名只能由英文字母、数字和下划线组成";
    const char* kExt = "扩展名不能含有“. < > = [ ] / @ % | ' ` ”等符号";
    // Rows that pass also show the trim. For example, "href\r\n\r\ndata" loses its empty line and
    // becomes "href\r\ndata", and "href\r\n  \r\n" becomes "href".
    const Case cases[] = {
        {"blank lines between names go", "rar", "href\r\n\r\ndata", "", false, true, -1, "", "href\r\ndata"},
        {"trailing blank line goes", "rar", "href\r\n  \r\n", "", false, true, -1, "", "href"},
        {"hyphen fails", "rar", "href\r\ndata-src", "", false, false, kCjTabBasic, kAttr, nullptr},
        {"leading blank fails", "rar", "href\r\n src", "", false, false, kCjTabBasic, kAttr, nullptr},
        {"non-ASCII letter fails", "rar", "地址", "", false, false, kCjTabBasic, kAttr, nullptr},
        {"no attribute at all", "rar", " \r\n ", "", false, false, kCjTabBasic, "HTMl网址标记属性名需要至少一个",
         nullptr},
        {"download off, no file attribute", "", "href", "", false, true, -1, "", nullptr},
        {"download on, no file attribute", "", "href", "", true, false, kCjTabDownload,
         "启用下载时，HTMl文件标记属性名需要至少一个", nullptr},
        {"ideographic space alone is blank", "", "href", "\u3000", true, false, kCjTabDownload,
         "启用下载时，HTMl文件标记属性名需要至少一个", nullptr},
        {"blank inside a name", "", "href", "file src", true, false, kCjTabDownload, "属性名不能有空格", nullptr},
        {"ideographic space after a name", "", "href", "src\u3000", false, false, kCjTabDownload, "属性名不能有空格",
         nullptr},
        {"dot before the extension", ".rar", "href", "", false, false, kCjTabDownload, kExt, nullptr},
        {"path character", "a/b", "href", "", false, false, kCjTabDownload, kExt, nullptr},
        // A failed extension check ends the checks: the empty attribute list is not reported.
        {"first failure wins", "<rar>", "", "", true, false, kCjTabDownload, kExt, nullptr},
        {"bare extensions pass", "rar\r\n zip \r\n", "href", "src", true, true, -1, "", "href"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh CjCheckFields for every row keeps the in-place trims of one row from reaching
        // the next.
        CjCheckFields f;
        f.filetype = QString::fromUtf8(c.filetype);
        f.urlattr = QString::fromUtf8(c.urlattr);
        f.filedownsign = QString::fromUtf8(c.filedownsign);
        // The download address gets the same untidy value in every row. Its trim is checked only
        // in the passing block after the loop.
        f.filedownurl = QStringLiteral(" /a.php \r\n\r\n");
        f.down = c.down;
        // The result says whether the check passed, which tab to show and which message to give.
        // The fields in f are trimmed through the same call.
        const CjCheckResult r = ValidateCjFields(f);
        EXPECT_EQ(r.passed, c.passed);
        EXPECT_EQ(r.tab, c.tab);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        // Only rows that name an expected attribute list compare it. Failing rows leave it
        // unchecked.
        if (c.urlattrAfter) EXPECT_EQ(f.urlattr, QString::fromUtf8(c.urlattrAfter));
    }
    // In this passing set, filetype and filedownurl are given blanks and empty lines, to show they
    // are tidied as well.
    CjCheckFields f;
    f.filetype = QStringLiteral(" rar\r\n\r\nzip ");
    f.urlattr = QStringLiteral("href");
    f.filedownurl = QStringLiteral(" /a.php \r\n\r\n");
    ASSERT_TRUE(ValidateCjFields(f).passed);
    // " rar\r\n\r\nzip " becomes "rar\r\nzip": each line is trimmed and the empty line is dropped.
    EXPECT_EQ(f.filetype, QStringLiteral("rar\r\nzip"));
    EXPECT_EQ(f.filedownurl, QStringLiteral("/a.php"));
}

// "9223372036854775807" is the largest signed 64-bit value, so the next number up is refused.
// Surrounding blanks and leading zeros are accepted. A sign, a fraction, letters or an empty text
// are refused.
TEST(CjFields, PageCountersAreWholeNumbersWithinSigned64Bits) {
    const std::pair<const char*, bool> cases[] = {
        {"0010", true},  {" 12 ", true}, {"9223372036854775807", true}, {"9223372036854775808", false},
        {"1.5", false},  {"", false},    {"-3", false},                  {"1a", false},
    };
    // The streamed text names the failing input in the report.
    for (const auto& [text, ok] : cases) EXPECT_EQ(IsPageCounter(QString::fromUtf8(text)), ok) << text;
}

TEST(CjFields, ExitTrimsAndThePatternCheck) {
    // Only the first line survives, with its blanks trimmed. A null string comes back null.
    EXPECT_EQ(FirstLineTrimmed(QStringLiteral("  a.html \r\nb.html")), QStringLiteral("a.html"));
    EXPECT_EQ(FirstLineTrimmed(QString()), QString());
    // Each line is trimmed, with tabs counted as blanks, and empty lines are dropped. Lines are
    // joined with CRLF and no trailing break is kept.
    EXPECT_EQ(TidyMemoLines(QStringLiteral(" mailto:\r\n\r\n\tjavascript: \r\n")), QStringLiteral("mailto:\r\njavascript:"));

    // The faulty span is given in characters of the text, Chinese included.
    PatternExit e = CheckPatternOnExit(QStringLiteral("中文<%title<%content%>"));
    // The broken span "<%title<%" starts after the two Chinese characters, at index 2. Its nine
    // characters run from the unclosed tag to the next opening tag.
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.start, 2);
    EXPECT_EQ(e.length, 9);
    // The tags are balanced, so the check passes. The leading newline and space and the trailing
    // empty lines are trimmed away.
    e = CheckPatternOnExit(QStringLiteral("\n <div><%title%></div>\n\n"));
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.trimmed, QStringLiteral("<div><%title%></div>"));
}

TEST(CjFields, LoginAddressFillAndPagingEnabling) {
    // Only the first line of the list counts, and it is trimmed before use.
    const QString list = QStringLiteral(" http://h/list_<%s=loop,1,9,1,3%>.html \r\nhttp://h/other.html");
    EXPECT_EQ(LoginAddressFill(QStringLiteral("http://"), list).value_or(QStringLiteral("<none>")),
              QStringLiteral("http://h/list_3.html"));
    EXPECT_FALSE(LoginAddressFill(QStringLiteral("http://h/login.php"), list).has_value());  // already set
    EXPECT_FALSE(LoginAddressFill(QString(), QStringLiteral("a.htm")).has_value());         // too short

    // Paging flag "1" turns off the logic controls, "2" turns off the collect controls, and "0" or
    // an empty flag leaves both on.
    const std::tuple<const char*, bool, bool> cases[] = {
        {"1", false, true}, {"2", true, false}, {"0", true, true}, {"", true, true}};
    for (const auto& [flag, logic, collect] : cases) {
        const PagingEnabling e = PagingEnablingFor(QString::fromLatin1(flag));
        EXPECT_EQ(e.logic, logic) << flag;
        EXPECT_EQ(e.collect, collect) << flag;
    }
}

// ---------------------------------------------------------------- with a database

// One collectable page level, so the page check passes.
const char* kPagesName = "采集页1";
// The level holds two items between its tags, so the page check in OK passes for every rule built
// by AddRule.
const char* kPagesItem = "<@采集页1@>\r\n标题\r\n正文\r\n<@/采集页1@>";

// The fixture builds a group with rules A and B. Each rule has one plan, and each plan has one
// unposted article (postflag 0) and one posted article (-1), so Posted() starts at 2. Prompts are
// redirected so that messages are collected and questions are answered yes.
class CjEditorTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        // Messages are collected, not shown, so tests compare their exact text and nothing blocks
        // on a dialog.
        Prompts().inform = [this](const QString& t) { messages << t; };
        // Every confirmation is answered yes, so questions asked by the editor never stop a test.
        Prompts().ask = [](const QString&) { return true; };
        // The value Exec returns is used as the new row's id: the group id for the rules, and the
        // plan ids for the articles.
        group = Exec("insert into glist (g_name, g_type) values ('组', 'cj')");
        ruleA = AddRule("A", group, kPagesName);
        ruleB = AddRule("B", group, kPagesName);
        planA = Exec(QStringLiteral("insert into plan (name, rulecj) values ('PA', %1)").arg(ruleA));
        planB = Exec(QStringLiteral("insert into plan (name, rulecj) values ('PB', %1)").arg(ruleB));
        // Posted() counts any postflag other than 0, so -1 stands for a posted article here.
        for (qint64 p : {planA, planB})
            for (int posted : {0, -1}) Exec(QStringLiteral("insert into list (planid, postflag) values (%1, %2)").arg(p).arg(posted));
        // The editor opens on the rule named by Settings.reccj. The tests expect typing to change
        // rule A and the plans to belong to A.
        Settings.reccj = int(ruleA);
    }
    // The inform hook captures this fixture, so both hooks are cleared before the fixture is
    // destroyed. Otherwise a later prompt would call into a dead object.
    void TearDown() override {
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
    }
    // AddRule writes a row that passes the checks: one attribute list, one list address, a list
    // pattern with fileid and title tags, and one page level. Paging, order and charset are all 0.
    qint64 AddRule(const char* name, qint64 g, const char* pagesName) {
        QVariantMap cols{{"name", QString::fromUtf8(name)},
                         {"g_id", g},
                         {"urlattr", "href\r\nsrc"},
                         {"Urllist", "http://h/list.html"},
                         {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"},
                         {"pagesname", QString::fromUtf8(pagesName)},
                         {"pagesitem", QString::fromUtf8(kPagesItem)},
                         {"subpageflag", 0},
                         {"sort", 0},
                         {"charset", 0}};
        return mktest::AddRuleRow(db, cols);
    }
    static qint64 Exec(const QString& sql) { return mktest::ExecSql(sql); }
    static QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }
    // Counts the unposted articles of one plan only.
    int Unposted(qint64 plan) {
        return Scalar(QStringLiteral("select count(*) from list where postflag=0 and planid=%1").arg(plan)).toInt();
    }
    // Counts the posted articles of all plans together.
    int Posted() { return Scalar(QStringLiteral("select count(*) from list where postflag<>0")).toInt(); }
    // Init must succeed before ShowRow loads the selected rule into the controls. EXPECT is used
    // because a function that returns a value cannot use ASSERT.
    std::unique_ptr<TFrm_pz_cj> Open() {
        auto ed = std::make_unique<TFrm_pz_cj>();
        EXPECT_TRUE(ed->Init());
        ed->ShowRow();
        return ed;
    }
    // The memo is looked up by object name. On a wrong name or type the test is marked failed and
    // null is returned.
    QPlainTextEdit* MemoOf(TFrm_pz_cj& ed, const char* name) {
        auto* m = qobject_cast<QPlainTextEdit*>(ed.Control(QLatin1String(name)));
        EXPECT_TRUE(m) << name;
        return m;
    }
    // Types a text into a memo as the user would (a modification by the user).
    void Type(QPlainTextEdit* m, const QString& text) {
        m->selectAll();
        m->insertPlainText(text);
    }
    // A synthetic FocusOut runs the field's exit handling without moving real focus, so the window
    // need not be active.
    void Leave(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(w, &out);
    }

    mktest::TestDb db;
    QStringList messages;
    qint64 group = 0, ruleA = 0, ruleB = 0, planA = 0, planB = 0;
};

TEST_F(CjEditorTest, DeleteUnpostedArticlesTouchesOnlyPlansOfTheRules) {
    // Only the unposted articles of plans whose rulecj is rule A are removed. Plan B keeps its
    // unposted article, and both posted articles stay.
    ASSERT_TRUE(DeleteUnpostedArticles({ruleA}));
    EXPECT_EQ(Unposted(planA), 0);
    EXPECT_EQ(Unposted(planB), 1);
    EXPECT_EQ(Posted(), 2);
    // An empty rule set succeeds and removes nothing.
    ASSERT_TRUE(DeleteUnpostedArticles({}));
    EXPECT_EQ(Unposted(planB), 1);
}

TEST_F(CjEditorTest, OkAfterACookieEditRemovesOnlyThatRulesUnpostedArticles) {
    auto ed = Open();
    // The cookie text counts as an edit to a list field. It marks rule A as edited, which is what
    // makes OK remove its unposted articles.
    Type(MemoOf(*ed, "lgcookies"), QStringLiteral("sid=1"));
    EXPECT_TRUE(ed->EditedRules().contains(ruleA));
    EXPECT_TRUE(ed->ApplyButton()->isEnabled());
    ed->OkButton()->click();
    // No message means every check passed and the write and the removal both succeeded.
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(ed->result(), QDialog::Accepted);
    EXPECT_EQ(Scalar(QStringLiteral("select lgcookies from rule_c where id=%1").arg(ruleA)), QStringLiteral("sid=1"));
    EXPECT_EQ(Unposted(planA), 0);
    EXPECT_EQ(Unposted(planB), 1);
    EXPECT_EQ(Posted(), 2);
}

TEST_F(CjEditorTest, NoRemovalWithoutAListFieldChangeOrWhenClosingFails) {
    // Each case acts on a new editor over the same database. No case may remove an article, and
    // closes says whether the window should be hidden afterwards.
    struct Case {
        const char* name;
        std::function<void(CjEditorTest&, TFrm_pz_cj&)> act;
        bool closes;
    };
    const Case cases[] = {
        {"collection order only",
         [](CjEditorTest&, TFrm_pz_cj& ed) {
             // This clicks the third radio button of the order group. The final check finds sort 2
             // stored, and it shows that an order change alone removes nothing.
             ed.findChild<QGroupBox*>(QStringLiteral("dbsort"))->findChildren<QRadioButton*>()[2]->click();
             ed.OkButton()->click();
         },
         true},
        {"failed field check",
         [](CjEditorTest& t, TFrm_pz_cj& ed) {
             // A hyphen fails the attribute-name check, so OK keeps the window open.
             t.Type(t.MemoOf(ed, "urlattr"), QStringLiteral("data-src"));
             ed.OkButton()->click();
         },
         false},
        {"cancel",
         [](CjEditorTest& t, TFrm_pz_cj& ed) {
             // Cancel drops this list address change. The Urllist check after the loop confirms
             // the old value is still stored.
             t.Type(t.MemoOf(ed, "DBMUrllist"), QStringLiteral("http://h/other.html"));
             ed.CancelButton()->click();
         },
         true},
        {"failed write",
         [](CjEditorTest& t, TFrm_pz_cj& ed) {
             t.Type(t.MemoOf(ed, "lgcookies"), QStringLiteral("sid=2"));
             // The trigger aborts every update of rule_c, so OK cannot write and must stay open.
             // It is dropped inside the case so later cases write normally.
             t.Exec(QStringLiteral("create trigger refuse before update on rule_c begin select raise(abort, 'refused'); end"));
             ed.OkButton()->click();
             t.Exec(QStringLiteral("drop trigger refuse"));
         },
         false},
    };
    // Database changes carry over between cases. That is how the sort written by the first case is
    // still there after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        auto ed = Open();
        // The window is shown so that isVisible tells whether OK or Cancel closed it.
        ed->show();
        c.act(*this, *ed);
        EXPECT_EQ(ed->isVisible(), !c.closes);
        EXPECT_EQ(Unposted(planA), 1);
        EXPECT_EQ(Unposted(planB), 1);
    }
    // The order change was written; the cancelled list change was not.
    EXPECT_EQ(Scalar(QStringLiteral("select sort from rule_c where id=%1").arg(ruleA)), QStringLiteral("2"));
    EXPECT_EQ(Scalar(QStringLiteral("select Urllist from rule_c where id=%1").arg(ruleA)), QStringLiteral("http://h/list.html"));
}

// The list addresses of two rules typed through the window, one after the other, and
// 确定: the unposted articles of both rules go, a third rule's and the posted ones stay.
TEST_F(CjEditorTest, OkAfterTwoRulesListChangesRemovesTheUnpostedArticlesOfBoth) {
    // Rule C's plan gets two unposted articles and one posted one. Rule C is never edited, so its
    // two unposted articles must survive, and Posted() ends at 3.
    const qint64 ruleC = AddRule("C", group, kPagesName);
    const qint64 planC = Exec(QStringLiteral("insert into plan (name, rulecj) values ('PC', %1)").arg(ruleC));
    for (int posted : {0, 0, -1})
        Exec(QStringLiteral("insert into list (planid, postflag) values (%1, %2)").arg(planC).arg(posted));
    mktest::RunEditor(
        nullptr,
        [&](TFrm_pz_cj* ed) {
            // The whole edit goes through real input events: a mouse click on the tree node, a
            // click on the list tab, a click into the memo, Ctrl+A and typing. ASSERTs here leave
            // only this lambda.
            const auto typeListAddress = [&](qint64 rule, const char* address) {
                QTreeWidgetItem* node = ed->FindNode(QString::number(rule));
                ASSERT_TRUE(node);
                mktest::Click(ed->Tree()->viewport(), ed->Tree()->visualItemRect(node).center());
                ASSERT_EQ(ed->Rules()->CurrentId(), rule);
                QTabBar* tabs = ed->Pages()->tabBar();
                mktest::Click(tabs, tabs->tabRect(kCjTabList).center());
                QWidget* memo = ed->Control(QStringLiteral("DBMUrllist"));
                mktest::Click(memo);
                // Focus from the click may arrive later. Typing before it arrives would send the
                // keys to another widget.
                ASSERT_TRUE(mktest::WaitForFocus(memo));
                mktest::Key(memo, Qt::Key_A, Qt::ControlModifier);
                mktest::TypeInto(memo, address);
            };
            typeListAddress(ruleA, "http://h/a.html");
            typeListAddress(ruleB, "http://h/b.html");
            // Switching to rule B must not lose rule A's mark. Both rules stay in the edited set
            // until OK.
            EXPECT_EQ(ed->EditedRules(), (QSet<qint64>{ruleA, ruleB}));
            mktest::Click(ed->OkButton());
            // OK should close the modal editor. This waits up to 3000 ms for no modal widget to
            // remain.
            EXPECT_TRUE(mktest::WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 3000));
        },
        true);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("select Urllist from rule_c where id=%1").arg(ruleA)), QStringLiteral("http://h/a.html"));
    EXPECT_EQ(Scalar(QStringLiteral("select Urllist from rule_c where id=%1").arg(ruleB)), QStringLiteral("http://h/b.html"));
    EXPECT_EQ(Unposted(planA), 0);
    EXPECT_EQ(Unposted(planB), 0);
    EXPECT_EQ(Unposted(planC), 2);
    EXPECT_EQ(Posted(), 3);
}

// A removal the database refuses keeps the window open with the change written and the
// rule still marked: the next OK removes the articles.
TEST_F(CjEditorTest, RefusedRemovalKeepsTheWindowAndTheNextOkTriesAgain) {
    auto ed = Open();
    ed->show();
    Type(MemoOf(*ed, "lgcookies"), QStringLiteral("sid=3"));
    // The trigger aborts any delete from list. The rule write succeeds, but the removal of
    // unposted articles fails.
    Exec(QStringLiteral("create trigger refuse before delete on list begin select raise(abort, 'refused'); end"));
    ed->OkButton()->click();
    EXPECT_TRUE(ed->isVisible());
    ASSERT_EQ(messages.size(), 1);
    // The message starts with the failed-removal text and a CRLF, followed by the database error,
    // which carries the trigger's "refused".
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("删除未发布文章失败\r\n"))) << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("refused")));
    EXPECT_EQ(Scalar(QStringLiteral("select lgcookies from rule_c where id=%1").arg(ruleA)), QStringLiteral("sid=3"));
    EXPECT_EQ(Unposted(planA), 1);
    // The rule stays marked after the failure, so the next OK can try the removal again.
    EXPECT_TRUE(ed->EditedRules().contains(ruleA));
    Exec(QStringLiteral("drop trigger refuse"));
    // With the trigger gone, OK closes the window and removes rule A's unposted article. No new
    // message is added.
    ed->OkButton()->click();
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(Unposted(planA), 0);
    EXPECT_EQ(Unposted(planB), 1);
    EXPECT_EQ(Posted(), 2);
}

TEST_F(CjEditorTest, FailedCheckKeepsTheWindowOpenOnTheFaultyMemo) {
    auto ed = Open();
    ed->show();
    QPlainTextEdit* attr = MemoOf(*ed, "urlattr");
    // The memo uses bare \n, and the empty line plus the hyphen make the attribute check fail.
    Type(attr, QStringLiteral("href\n\ndata-src"));
    ed->OkButton()->click();
    EXPECT_TRUE(ed->isVisible());
    ASSERT_EQ(messages, QStringList{QStringLiteral("属性名只能由英文字母、数字和下划线组成")});
    EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabBasic));
    // selectedText marks line breaks with U+2029. Turning them back into \n shows that the whole
    // memo text is selected.
    EXPECT_EQ(attr->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n')), attr->toPlainText());
    // Closing is refused as well; the remembered item is the selected node all the same.
    Settings.reccj = 0;
    ed->close();
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(Settings.reccj, int(ruleA));
    EXPECT_EQ(Unposted(planA), 1);
    // Apply writes the row whatever the checks found.
    ed->ApplyButton()->click();
    // The stored text has CRLF breaks and keeps the empty line. The trim belongs to the checks,
    // and Apply runs without them.
    EXPECT_EQ(Scalar(QStringLiteral("select urlattr from rule_c where id=%1").arg(ruleA)),
              QStringLiteral("href\r\n\r\ndata-src"));
}

TEST_F(CjEditorTest, OkRefusedWhileThePagesAreNotSetUp) {
    // An empty pagesitem leaves the level without items, so the page check refuses OK and opens
    // the pages tab.
    Exec(QStringLiteral("update rule_c set pagesitem='' where id=%1").arg(ruleA));
    auto ed = Open();
    ed->show();
    Type(MemoOf(*ed, "lgcookies"), QStringLiteral("sid=1"));
    ed->OkButton()->click();
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(messages, QStringList{QStringLiteral("采集页尚未设置或设置错误")});
    EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabPages));
    EXPECT_EQ(Unposted(planA), 1);
    // Giving the level its items (saved, not yet written) lets OK through.
    auto* free = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Litems")));
    ASSERT_GT(free->count(), 0);
    free->setCurrentRow(0);
    qobject_cast<QToolButton*>(ed->Control(QStringLiteral("btn_pages2L")))->click();
    // OK now passes, and the earlier cookie edit makes it remove rule A's unposted article.
    ed->OkButton()->click();
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(Unposted(planA), 0);
}

TEST_F(CjEditorTest, FieldExits) {
    auto ed = Open();
    ed->show();
    // A one-line field keeps its first line, trimmed.
    QPlainTextEdit* urlfile = MemoOf(*ed, "dbedit4");
    // Everything after the first line is dropped on exit, and the blanks around the address are
    // trimmed.
    Type(urlfile, QStringLiteral(" http://h/<%fileid%> \nsecond"));
    Leave(urlfile);
    EXPECT_EQ(urlfile->toPlainText(), QStringLiteral("http://h/<%fileid%>"));
    // A pattern with a broken tag: message, the span selected, the text kept.
    ed->Pages()->setCurrentIndex(kCjTabList);
    QPlainTextEdit* items = MemoOf(*ed, "DBMemo4");
    Type(items, QStringLiteral("中文<%title<%content%>"));
    Leave(items);
    EXPECT_EQ(messages, QStringList{QStringLiteral("规则标记使用错误，请修改")});
    // The selection is the span CheckPatternOnExit reports. It starts after the two Chinese
    // characters and is nine characters long.
    EXPECT_EQ(items->textCursor().selectedText(), QStringLiteral("<%title<%"));
    EXPECT_EQ(items->toPlainText(), QStringLiteral("中文<%title<%content%>"));
    // A sound pattern is trimmed.
    Type(items, QStringLiteral("\n <a><%title%></a> \n"));
    Leave(items);
    EXPECT_EQ(items->toPlainText(), QStringLiteral("<a><%title%></a>"));
    // A paging counter that is not a whole number becomes 1.
    messages.clear();
    auto* start = qobject_cast<QLineEdit*>(ed->Control(QStringLiteral("subpagestart")));
    ASSERT_TRUE(start);
    ed->Pages()->setCurrentIndex(kCjTabPaging);
    // "1.5" is not a whole number. On exit the text becomes "1", is selected, and the number
    // message is given.
    start->setText(QStringLiteral("1.5"));
    Leave(start);
    EXPECT_EQ(start->text(), QStringLiteral("1"));
    EXPECT_EQ(start->selectedText(), QStringLiteral("1"));  // ready to be typed over
    EXPECT_EQ(messages, QStringList{QStringLiteral("此处必须填写数字")});
    start->setText(QStringLiteral("0010"));
    // setText does not emit textEdited, so the signal is emitted by hand to present the value as
    // typed. The final query finds "0010" stored.
    emit start->textEdited(start->text());
    Leave(start);
    // Leading zeros pass the counter check, so the text is kept as written.
    EXPECT_EQ(start->text(), QStringLiteral("0010"));
    // An empty number edit gets its blank value.
    ed->Pages()->setCurrentIndex(kCjTabBasic);
    auto* num = qobject_cast<QLineEdit*>(ed->Control(QStringLiteral("dbgetnum")));
    // The number edit is emptied as if by the user. On exit it gets 10, which is later stored as
    // getnum.
    num->clear();
    emit num->textEdited(QString());
    Leave(num);
    EXPECT_EQ(num->text(), QStringLiteral("10"));
    ed->ApplyButton()->click();
    // The three columns are joined with "|" so that a single comparison checks Urlfile,
    // subpagestart and getnum together.
    EXPECT_EQ(Scalar(QStringLiteral("select Urlfile || '|' || subpagestart || '|' || getnum from rule_c where id=%1").arg(ruleA)),
              QStringLiteral("http://h/<%fileid%>|0010|10"));
    // Changes to Urlfile and the pattern count as list-field changes, so rule A stays marked after
    // Apply.
    EXPECT_TRUE(ed->EditedRules().contains(ruleA));  // Urlfile and the pattern are list fields
}

TEST_F(CjEditorTest, PagingTabEnablingFollowsTheStoredMethod) {
    // With stored flag 1, the logic controls (subpageRL2, subpagestart) are disabled and the
    // collect controls (Image5, DBMRLpage) are enabled, as PagingEnablingFor("1") gives.
    Exec(QStringLiteral("update rule_c set subpageflag=1 where id=%1").arg(ruleA));
    auto ed = Open();
    auto enabled = [&](const char* n) { return ed->Control(QLatin1String(n))->isEnabled(); };
    EXPECT_FALSE(enabled("subpageRL2"));
    EXPECT_FALSE(enabled("subpagestart"));
    EXPECT_TRUE(enabled("subpageflag2"));  // the other method can still be chosen
    EXPECT_TRUE(enabled("Image5"));
    EXPECT_TRUE(enabled("DBMRLpage"));
    EXPECT_TRUE(static_cast<QCheckBox*>(ed->Control(QStringLiteral("subpageflag")))->isChecked());
    EXPECT_FALSE(static_cast<QCheckBox*>(ed->Control(QStringLiteral("subpageflag2")))->isChecked());
    // Ticking the logic method: one column, value 2, its controls usable.
    static_cast<QCheckBox*>(ed->Control(QStringLiteral("subpageflag2")))->click();
    EXPECT_TRUE(enabled("subpageRL2"));
    EXPECT_FALSE(static_cast<QCheckBox*>(ed->Control(QStringLiteral("subpageflag")))->isChecked());
    ed->ApplyButton()->click();
    EXPECT_EQ(Scalar(QStringLiteral("select subpageflag from rule_c where id=%1").arg(ruleA)), QStringLiteral("2"));
    // EnablePaging reads the method again. With 2 the collect pattern is disabled, while the first
    // method's box stays enabled so that method can be chosen again.
    ed->EnablePaging();
    EXPECT_FALSE(enabled("DBMRLpage"));
    EXPECT_TRUE(enabled("subpageflag"));
}

TEST_F(CjEditorTest, LoginAddressFilledFromTheFirstListAddress) {
    // Rule B holds only the scheme as its login and a loop tag in its list address, so selecting
    // it fills the login.
    Exec(QStringLiteral("update rule_c set URLlogin='http://', Urllist='http://h/l_<%s=loop,1,9,1,3%>.html' where id=%1")
             .arg(ruleB));
    auto ed = Open();
    ed->Tree()->setCurrentItem(ed->FindNode(QString::number(ruleB)));
    EXPECT_EQ(MemoOf(*ed, "DBURLlogin")->toPlainText(), QStringLiteral("http://h/l_3.html"));
    EXPECT_EQ(MemoOf(*ed, "DBMUrllist")->toPlainText(), QStringLiteral("http://h/l_<%s=loop,1,9,1,3%>.html"));
    // The fill does not count as an edit, so rule B is not marked.
    EXPECT_FALSE(ed->EditedRules().contains(ruleB));
    // The login button wants a real address.
    Exec(QStringLiteral("update rule_c set URLlogin='http://' where id=%1").arg(ruleA));
    MemoOf(*ed, "DBURLlogin")->setPlainText(QStringLiteral("http://"));
    // The login memo holds only the scheme, so the button refuses with the login-address message.
    qobject_cast<QPushButton*>(ed->Control(QStringLiteral("btn_login")))->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("请填写正确登录网址")});
}

TEST_F(CjEditorTest, RendersEachTab) {
    // Screenshots go to a folder beside the program directory. mkpath creates it if it is absent.
    const QString dir = QStringLiteral(MK_PROGRAM_DIR) + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    auto ed = Open();
    ed->show();
    for (int i = 0; i < ed->Pages()->count(); ++i) {
        ed->Pages()->setCurrentIndex(i);
        // Pending events are processed so the new tab is laid out and painted before the window is
        // grabbed.
        QApplication::processEvents();
        const QPixmap pm = ed->grab();
        ASSERT_FALSE(pm.isNull());
        // Files are numbered from 1 in tab order: cj_editor_tab1.png, cj_editor_tab2.png and so
        // on.
        EXPECT_TRUE(pm.save(dir + QStringLiteral("/cj_editor_tab%1.png").arg(i + 1)));
    }
}

// The list test from its button: the rule as typed is written first and tested, the
// editor is locked while it runs, and closing the editor stops it before any more output.
TEST_F(CjEditorTest, ListTestLocksTheEditorAndClosingItStopsTheTest) {
    auto ed = Open();
    ed->show();
    Type(MemoOf(*ed, "DBMUrllist"), QStringLiteral("http://unsaved/list.html"));
    QString asked;
    bool lockedWhileRunning = false;
    CjTestHooks& h = TestHooks();
    // The hooks replace fetching and parsing. listUrl decodes the rule's Urllist with GbkToWide,
    // so the URL asked for is the one written from the memo.
    h.listUrl = [](const TRDataCj& r) { return GbkToWide(r.Urllist); };
    // The fetch hook runs while the test is in progress. It records the URL, samples the lock,
    // starts a second test, and closes the editor with reject before any items are read.
    h.fetchPage = [&](const TRDataCj&, const QString& url, QString& page) {
        asked = url;
        // Locked means OK, Cancel, the tree and the TB3_1 control are all disabled.
        lockedWhileRunning = !ed->OkButton()->isEnabled() && !ed->CancelButton()->isEnabled() &&
                             !ed->Tree()->isEnabled() && !ed->Control(QStringLiteral("TB3_1"))->isEnabled();
        ed->RunStepTest(QStringLiteral("TB3"));  // a second test during one does nothing
        ed->reject();
        page = QStringLiteral("<a href=\"1.html\">x</a>");
        return true;
    };
    // The page passes through uncut, so the list-item hook would get it whole if it were reached.
    h.cutRegion = [](const TRDataCj&, const QString& p) { return p; };
    int itemCalls = 0;
    h.listItems = [&](const TRDataCj&, const QString&, const QString&, std::vector<CjTestItem>&) {
        ++itemCalls;
        return false;
    };
    // The list test writes the rule as typed before fetching. Both the URL asked for and the
    // stored Urllist show the unsaved address.
    ed->RunStepTest(QStringLiteral("TB3"));
    EXPECT_EQ(asked, QStringLiteral("http://unsaved/list.html"));
    EXPECT_EQ(Scalar(QStringLiteral("select Urllist from rule_c where id=%1").arg(ruleA)),
              QStringLiteral("http://unsaved/list.html"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(lockedWhileRunning);
    // No call to listItems shows that closing during the fetch stopped the test before it could
    // print items.
    EXPECT_EQ(itemCalls, 0);
    // After the stop, Running is cleared, no info window is visible, TB3_1 is enabled again and
    // the editor reports no test in progress.
    EXPECT_FALSE(Running);
    EXPECT_TRUE(!InfoWindow() || !InfoWindow()->isVisible());
    EXPECT_TRUE(ed->Control(QStringLiteral("TB3_1"))->isEnabled());
    EXPECT_FALSE(ed->Testing());
    // Default hooks are restored so later tests reach the normal code. Events queued by the
    // stopped test are processed before the fixture ends.
    TestHooks() = CjTestHooks();
    QApplication::processEvents();
}

// The list-item test stores the first article address as the rule's testurl beside the
// typed edits it wrote first; an edit applied afterwards keeps that testurl, and the
// testurl write keeps the edit.
TEST_F(CjEditorTest, ListItemTestUrlAndTypedEditsKeepEachOther) {
    auto ed = Open();
    ed->show();
    // Test output is discarded here. Only the stored columns are compared.
    SetTestPrint([](const QString&, uint32_t) {});
    CjTestHooks& h = TestHooks();
    h.listUrl = [](const TRDataCj& r) { return GbkToWide(r.Urllist); };
    h.fetchPage = [](const TRDataCj&, const QString&, QString& page) {
        page = QStringLiteral("<a href=\"1.html\">x</a>");
        return true;
    };
    h.cutRegion = [](const TRDataCj&, const QString& p) { return p; };
    h.listItems = [](const TRDataCj&, const QString& listUrl, const QString&, std::vector<CjTestItem>& items) {
        CjTestItem it;
        it.fileid = QStringLiteral("1.html");
        it.address = QString(listUrl).replace(QStringLiteral("list.html"), it.fileid);
        items.push_back(it);
        return true;
    };
    auto stored = [this](const char* column) {
        return Scalar(QStringLiteral("select %1 from rule_c where id=%2").arg(QLatin1String(column)).arg(ruleA));
    };
    Type(MemoOf(*ed, "DBMUrllist"), QStringLiteral("http://typed/list.html"));
    // The test writes the typed Urllist and then stores the first item's address as testurl.
    ed->RunStepTest(QStringLiteral("TB3"));
    EXPECT_EQ(stored("Urllist"), QStringLiteral("http://typed/list.html"));
    EXPECT_EQ(stored("testurl"), QStringLiteral("http://typed/1.html"));
    // Apply is disabled because the test's write already included the pending edit.
    EXPECT_FALSE(ed->ApplyButton()->isEnabled());
    Type(MemoOf(*ed, "DBRLlist"), QStringLiteral("<ul><%content%></ul>"));
    // An edit applied after the test writes RLlist and must not clear the testurl written by the
    // test.
    ASSERT_TRUE(ed->ApplyCj());
    EXPECT_EQ(stored("RLlist"), QStringLiteral("<ul><%content%></ul>"));
    EXPECT_EQ(stored("testurl"), QStringLiteral("http://typed/1.html"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    SetTestPrint(nullptr);
    TestHooks() = CjTestHooks();
}

}  // namespace

namespace {

TEST_F(CjEditorTest, DataItemTabSavesAddsDeletesAndInsertsTags) {
    // Only 作者 has a flag entry, and it has three pieces. The full form stored later has ten
    // comma-separated pieces.
    Exec(QStringLiteral("update rule_c set userparaname='标题'||char(13,10)||'正文'||char(13,10)||'作者'||char(13,10), "
                        "userparaflag='<@作者@>True,False,False<@/作者@>', zhengliname='整理1' where id=%1")
             .arg(ruleA));
    auto ed = Open();
    ed->show();
    auto* list = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist")));
    ASSERT_EQ(list->count(), 3);
    // Three option pieces: every option unticked, no tidy group chosen.
    list->setCurrentRow(2);
    EXPECT_FALSE(static_cast<QCheckBox*>(ed->Control(QStringLiteral("itemglobal")))->isChecked());
    EXPECT_EQ(static_cast<QComboBox*>(ed->Control(QStringLiteral("itemglz")))->currentIndex(), -1);
    // A pattern no page lists: saved, then the pages tab is shown with the message.
    auto* rule = qobject_cast<QPlainTextEdit*>(ed->Control(QStringLiteral("itemrule")));
    rule->setPlainText(QStringLiteral("by "));
    rule->moveCursor(QTextCursor::End);
    // The tag goes in at the cursor, after "by ". A second insert of the same tag is refused with
    // a message.
    ed->InsertTag(rule, QStringLiteral("<%content%>"), true);
    ed->InsertTag(rule, QStringLiteral("<%content%>"), true);  // once only
    EXPECT_EQ(messages, QStringList{QStringLiteral("此标记已存在，不能重复插入")});
    messages.clear();
    // The save succeeds even though 作者 sits on no level. The pages tab is then shown with 作者
    // selected among the free items.
    EXPECT_TRUE(ed->SaveDataItem());
    EXPECT_EQ(messages, QStringList{QStringLiteral("“作者”尚未关联采集页，请前往设置")});
    EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabPages));
    auto* free = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Litems")));
    ASSERT_NE(free->currentItem(), nullptr);
    EXPECT_EQ(free->currentItem()->text(), QStringLiteral("作者"));
    ed->ApplyButton()->click();
    // The rule is stored between the item's tags with a CRLF added. The three-piece flags become
    // the ten-piece default "0,0,0, ,0, ,0,0,0,0".
    EXPECT_EQ(Scalar(QStringLiteral("select userpararule || '|' || userparaflag from rule_c where id=%1").arg(ruleA)),
              QStringLiteral("<@作者@>by <%content%>\r\n<@/作者@>|<@作者@>0,0,0, ,0, ,0,0,0,0<@/作者@>"));
    // Adding gives the next free name; it is stored only by a save.
    ed->AddDataItem();
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("数据项1"));
    // Deleting with only a fixed item ticked explains and changes nothing.
    messages.clear();
    // Item 0, 标题, is a fixed item. With only it ticked, the delete explains and removes nothing.
    list->item(0)->setCheckState(Qt::Checked);
    ed->DeleteDataItems();
    EXPECT_EQ(messages, QStringList{QStringLiteral("没有勾选要删除的采集项；缩略图、标题、正文、文章网址等项不能删除")});
    // Ticking 作者 removes it. The applied names follow the list as shown, and the rule column is
    // empty because 作者 was deleted and 数据项1 was never saved.
    list->item(2)->setCheckState(Qt::Checked);
    ed->DeleteDataItems();
    ed->ApplyButton()->click();
    EXPECT_EQ(Scalar(QStringLiteral("select userparaname || '|' || userpararule from rule_c where id=%1").arg(ruleA)),
              QStringLiteral("标题\r\n正文\r\n数据项1\r\n|"));  // the list as shown
}

}  // namespace

namespace {

TEST_F(CjEditorTest, PagesAndTidyGroupTabsSaveThroughTheWindow) {
    Exec(QStringLiteral("update rule_c set userparaname='标题'||char(13,10)||'正文'||char(13,10)||'作者'||char(13,10), "
                        "zhengliname='组A', zhengliitem='<@组A@><%~%>x<%=%>y<%~%><@/组A@>' where id=%1")
             .arg(ruleA));
    auto ed = Open();
    ed->show();
    ed->Pages()->setCurrentIndex(kCjTabPages);
    auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
    auto* free = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Litems")));
    ASSERT_EQ(levels->count(), 1);
    // 作者 appears in userparaname but on no level, so it is the single free item.
    ASSERT_EQ(free->count(), 1);  // 作者: on no level
    free->setCurrentRow(0);
    // Moving 作者 onto the level empties the free list. The level's stored items drop the CRLFs that
    // followed the opening tag and preceded the closing tag.
    qobject_cast<QToolButton*>(ed->Control(QStringLiteral("btn_pages2L")))->click();
    EXPECT_EQ(free->count(), 0);
    // A broken next-level pattern is reported on leaving it and not saved.
    auto* rule = MemoOf(*ed, "pagesrule");
    // The inner tag leaves <%fileid unclosed, so leaving the memo gives the next-level pattern
    // message.
    rule->setPlainText(QStringLiteral("<%fileid<%var%>"));
    Leave(rule);
    EXPECT_EQ(messages, QStringList{QStringLiteral("数据项采集规则标记使用错误，请修改")});

    ed->Pages()->setCurrentIndex(kCjTabTidy);
    auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
    ASSERT_EQ(groups->count(), 1);
    groups->setCurrentRow(0);
    // ShowTidyGroup fills the grid from the stored group. Its one "<%~%>x<%=%>y<%~%>" pair gives
    // one row.
    ed->ShowTidyGroup();
    auto* grid = ed->findChild<QTableWidget*>(QStringLiteral("zlitems"));
    ASSERT_EQ(grid->rowCount(), 1);
    // TB13 adds the default set, taking the grid from 1 row to 17.
    qobject_cast<QToolButton*>(ed->Control(QStringLiteral("TB13")))->click();  // the default set
    EXPECT_EQ(grid->rowCount(), 17);
    EXPECT_TRUE(ed->SaveTidyGroup());
    ed->ApplyButton()->click();
    EXPECT_EQ(Scalar(QStringLiteral("select pagesitem from rule_c where id=%1").arg(ruleA)),
              QStringLiteral("<@采集页1@>标题\r\n正文\r\n作者<@/采集页1@>"));
    const QString items = Scalar(QStringLiteral("select zhengliitem from rule_c where id=%1").arg(ruleA));
    // The original pair stays first and the default rows follow. Each row contributes one "<%=%>",
    // which gives 17 in all.
    EXPECT_TRUE(items.startsWith(QStringLiteral("<@组A@><%~%>x<%=%>y<%~%><iframe<%var%></iframe><%=%><%~%>")));
    EXPECT_EQ(items.count(QStringLiteral("<%=%>")), 17);
}

}  // namespace

namespace {

// The data-item and next-level tests take the item and the level as shown; the item's
// tidy group is the stored one.
TEST_F(CjEditorTest, DataItemAndNextLevelTestsUseTheShownItemAndLevel) {
    Exec(QStringLiteral("update rule_c set userparaname='标题'||char(13,10)||'正文'||char(13,10)||'作者'||char(13,10), "
                        "zhengliname='组A', zhengliitem='<@组A@><%~%>x<%=%>y<%~%><@/组A@>' where id=%1")
             .arg(ruleA));
    auto ed = Open();
    ed->show();
    std::vector<std::pair<QString, uint32_t>> out;
    // Each printed line is recorded with its number, so printedAfter can find the line that
    // follows a header.
    SetTestPrint([&](const QString& t, uint32_t c) { out.emplace_back(t, c); });
    QStringList asked;
    // The ask hook answers every prompt with two bold snippets as the page source and confirms.
    // The captions show which prompts appeared.
    SetTestAsk([&](const QString& caption, int, QString& input, QString&) {
        asked << caption;
        input = QStringLiteral("<b>x1</b><b>x2</b>");
        return true;
    });
    QString cutWith;
    // With global matching both snippets are returned, joined by "#-0-#", otherwise only the
    // first. The pattern used is recorded.
    TestHooks().cutItem = [&](const QString& pattern, const QString&, bool global) {
        cutWith = pattern;
        return global ? QStringLiteral("x1#-0-#x2") : QStringLiteral("x1");
    };
    // Only a pattern containing "next" yields a field, fileid=2.html, so the level test depends on
    // the text shown in the memo.
    TestHooks().nextLevelFields = [](const QString& pattern, const QString&) {
        return pattern.contains(QStringLiteral("next")) ? std::vector<Tsubpara>{{"fileid", "2.html"}}
                                                        : std::vector<Tsubpara>{};
    };
    auto printedAfter = [&](const QString& header) {
        for (size_t i = 0; i + 1 < out.size(); ++i)
            if (out[i].first == header) return out[i + 1].first;
        return QStringLiteral("<none>");
    };

    auto* list = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist")));
    list->setCurrentRow(2);
    // The memo is changed with setPlainText and not saved. cutWith shows that the test uses the
    // text as shown.
    MemoOf(*ed, "itemrule")->setPlainText(QStringLiteral("<b><%content%></b>"));  // not saved
    static_cast<QCheckBox*>(ed->Control(QStringLiteral("itemglobal")))->setChecked(true);
    static_cast<QComboBox*>(ed->Control(QStringLiteral("itemglz")))->setCurrentText(QStringLiteral("组A"));
    ed->RunStepTest(QStringLiteral("TB5"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("请在内容栏输入“作者”数据项所在网页的源代码")});
    EXPECT_EQ(cutWith, QStringLiteral("<b><%content%></b>"));
    EXPECT_EQ(printedAfter(QStringLiteral(">>“作者”数据项分析结果：")), QStringLiteral("x1\r\n#-0-#\r\nx2"));
    // Group 组A maps x to y, so x1 and x2 become y1 and y2. Multiple results print with "#-0-#" on
    // a line of its own.
    EXPECT_EQ(printedAfter(QStringLiteral(">>“作者”数据项整理结果：")), QStringLiteral("y1\r\n#-0-#\r\ny2"));
    EXPECT_FALSE(ed->Testing());
    // After the test the editor reports no test in progress, and TB5_1 is enabled again.
    EXPECT_TRUE(ed->Control(QStringLiteral("TB5_1"))->isEnabled());
    // The hot spot widens the pattern panel over the item list and back.
    QWidget* pan = ed->Control(QStringLiteral("pan_rule"));
    auto* spot = ed->findChild<QToolButton*>(QStringLiteral("pan_rule_spot"));
    ed->Pages()->setCurrentIndex(kCjTabItems);
    QApplication::processEvents();
    // The pattern panel's width is taken only after the items tab is shown and laid out.
    const int narrow = pan->width();
    spot->click();
    QApplication::processEvents();
    // Clicking the hot spot once widens the panel by more than 100 pixels and limits the item list
    // to at most 153 pixels high.
    EXPECT_GT(pan->width(), narrow + 100);
    EXPECT_LE(list->height(), 153);
    // A second click returns the panel to its earlier width.
    spot->click();
    QApplication::processEvents();
    EXPECT_EQ(pan->width(), narrow);
    // The button beside the tidy group opens that group.
    qobject_cast<QToolButton*>(ed->Control(QStringLiteral("btn_tozl")))->click();
    EXPECT_EQ(ed->Pages()->currentIndex(), int(kCjTabTidy));
    auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
    ASSERT_NE(groups->currentItem(), nullptr);
    EXPECT_EQ(groups->currentItem()->text(), QStringLiteral("组A"));
    EXPECT_EQ(ed->findChild<QTableWidget*>(QStringLiteral("zlitems"))->rowCount(), 1);

    ed->Pages()->setCurrentIndex(kCjTabPages);
    qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")))->setCurrentRow(0);
    // The pattern contains "next", so the field hook returns fileid=2.html for the level test.
    MemoOf(*ed, "pagesrule")->setPlainText(QStringLiteral("<a class=\"next\" href=\"<%fileid%>\">"));
    out.clear();
    asked.clear();
    ed->RunStepTest(QStringLiteral("TB11"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("请在下栏粘贴“采集页1”的网页源代码")});
    // The level test asks for the level's page source and prints each field's value after its
    // name.
    EXPECT_EQ(printedAfter(QStringLiteral("fileid：")), QStringLiteral("2.html\r\n"));
    // Composing wants a template with the address tag.
    out.clear();
    messages.clear();
    // The rule has no address template for this level, so composing gives a message and prints
    // nothing.
    ed->RunStepTest(QStringLiteral("TB12"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("“采集页1”无下级页面网址合成规则")});
    EXPECT_TRUE(out.empty());

    // The print hook, the ask hook and the test hooks are restored so later tests use the
    // defaults.
    SetTestPrint(nullptr);
    SetTestAsk(nullptr);
    TestHooks() = CjTestHooks();
}

}  // namespace

namespace {

// Every item, level and group of a rule the editor wrote, saved through the window in
// stored order, unchanged, and applied: every column of the row reads back byte for byte.
TEST_F(CjEditorTest, SavingEverythingUnchangedThroughTheWindowKeepsTheRowsBytes) {
    // The row is set directly in the editor's own forms: names ending in CRLF, ten-piece flags, a
    // CRLF before closing tags, and empty entries for levels without a rule or address.
    AdHocQuery set;
    set.SetSql(QStringLiteral("update rule_c set userparaname=:n, userpararule=:r, userparaflag=:f, pagesname=:pn, "
                              "pagesitem=:pi, pagesrule=:pr, pagesurl=:pu, zhengliname=:zn, zhengliitem=:zi, "
                              "URLlogin='http://h/login.php' where id=:id"));
    set.Bind(QStringLiteral("n"), QStringLiteral("标题\r\n正文\r\n缩略图\r\n文章网址\r\nAuthor\r\n"));
    set.Bind(QStringLiteral("r"),
             QStringLiteral("<@标题@><h1><%content%></h1>\r\n<@/标题@>\r\n<@正文@><div>\r\n<%content%></div>\r\n<@/正文@>\r\n"
                            "<@缩略图@><@/缩略图@>\r\n<@文章网址@><@/文章网址@>\r\n<@Author@>by <%content%>\r\n<@/Author@>"));
    set.Bind(QStringLiteral("f"),
             QStringLiteral("<@标题@>0,0,0, ,0, ,0,-1,0,0<@/标题@>\r\n<@正文@>-1,-1,0,组A,0, ,0,0,0,-1<@/正文@>\r\n"
                            "<@缩略图@>0,0,0, ,0, ,0,0,0,0<@/缩略图@>\r\n<@文章网址@>0,0,0, ,0, ,0,0,0,0<@/文章网址@>\r\n"
                            "<@Author@>0,0,0,组B,-1, ,0,-1,-1,0<@/Author@>"));
    set.Bind(QStringLiteral("pn"), QStringLiteral("内容页\r\n第二页\r\n"));
    set.Bind(QStringLiteral("pi"), QStringLiteral("<@内容页@>标题\r\n缩略图\r\n文章网址<@/内容页@>\r\n<@第二页@>正文\r\nAuthor<@/第二页@>"));
    set.Bind(QStringLiteral("pr"),
             QStringLiteral("<@内容页@><a href=\"<%fileid%>\">下一页</a>\r\n<@/内容页@>\r\n<@第二页@><@/第二页@>"));
    set.Bind(QStringLiteral("pu"), QStringLiteral("<@内容页@>http://h/<%fileid%><@/内容页@>\r\n<@第二页@><@/第二页@>"));
    set.Bind(QStringLiteral("zn"), QStringLiteral("组A\r\n组B"));
    set.Bind(QStringLiteral("zi"), QStringLiteral("<@组A@><%~%>a\r\nb<%=%>c<%~%>x<%=%><%~%><@/组A@>\r\n"
                                                  "<@组B@><%~%><div<%var%>><%=%><%~%><@/组B@>"));
    set.Bind(QStringLiteral("id"), ruleA);
    ASSERT_TRUE(set.Exec()) << set.LastError().toStdString();
    // Reads the whole row as "column=value" strings in column order, so the before and after
    // snapshots compare by position.
    auto row = [this] {
        QSqlQuery q(db.dm().Conn);
        EXPECT_TRUE(q.exec(QStringLiteral("select * from rule_c where id=%1").arg(ruleA)) && q.next());
        QStringList cols;
        for (int i = 0; i < q.record().count(); ++i)
            cols << q.record().fieldName(i) + QLatin1Char('=') + q.value(i).toString();
        return cols;
    };
    const QStringList before = row();

    auto ed = Open();
    ed->show();
    auto* items = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist")));
    ASSERT_EQ(items->count(), 5);
    // Every data item is selected and saved in stored order, with its values as loaded.
    for (int i = 0; i < items->count(); ++i) {
        items->setCurrentRow(i);
        EXPECT_TRUE(ed->SaveDataItem()) << i;
    }
    ed->Pages()->setCurrentIndex(kCjTabPages);
    auto* levels = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lpages")));
    ASSERT_EQ(levels->count(), 2);
    for (int i = 0; i < levels->count(); ++i) {
        levels->setCurrentRow(i);
        // ShowPage loads the selected level into its controls before SavePage reads them back.
        ed->ShowPage();
        EXPECT_TRUE(ed->SavePage()) << i;
    }
    ed->Pages()->setCurrentIndex(kCjTabTidy);
    auto* groups = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames")));
    ASSERT_EQ(groups->count(), 2);
    for (int i = 0; i < groups->count(); ++i) {
        groups->setCurrentRow(i);
        // ShowTidyGroup loads the group into the grid before SaveTidyGroup writes it back.
        ed->ShowTidyGroup();
        EXPECT_TRUE(ed->SaveTidyGroup()) << i;
    }
    ed->ApplyButton()->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    const QStringList after = row();
    ASSERT_EQ(after.size(), before.size());
    // The strings are compared as std::string so a failure prints the column name with both
    // values.
    for (int i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].toStdString(), before[i].toStdString());
}

}  // namespace
