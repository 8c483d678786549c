// The step tests of a new collection rule as a new user meets them: the main window as
// the program builds it, 采集配置 opened from its menu bar and running modally, a new
// group and a new rule, fields typed, and a 测试 button clicked without 应用 first. Mouse
// and key input goes to the windows themselves, so Qt's modal blocking applies. The
// pages come from the fixture HTTP server with the run's own routines.
#include "common/settings.h"
#include "config/cj_editor.h"
#include "config/editor_input.h"
#include "config/test_windows.h"
#include "config/ui_helpers.h"
#include "fixtures/http_server.h"
#include "fixtures/rule_rows.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"
#include "mk/cj_test_hooks.h"
#include "runner/main_window.h"
#include "storage/dm.h"
#include "storage/settings_load.h"
#include "text/codec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace mk;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// ---- input through the window system ------------------------------------------------

using mktest::Click;
using mktest::ClickListItem;
using mktest::ClickMenuBar;
using mktest::ClickTab;
using mktest::InNextModal;
using mktest::PumpUntil;
using mktest::TypeKeys;
using mktest::WindowOf;
using mktest::WaitForFocus;

// A key with no text of its own, as a shortcut or an editing key comes.
void Key(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers mods = {}) { mktest::SendKey(inWindow, key, mods); }

// Clicks into a memo, then types.
void Type(QPlainTextEdit* memo, const QString& text) {
    ASSERT_TRUE(memo);
    Click(memo->viewport());
    ASSERT_TRUE(WaitForFocus(memo)) << "no focus for " << memo->objectName().toStdString();
    TypeKeys(memo, text);
}

// Runs the script once the collection-rule editor is up as the modal window; whatever the
// script leaves open is cancelled, so a failed step cannot hang the test. False when the
// editor did not come up.
bool InCjEditor(QMainWindow* win, const std::function<void(TFrm_pz_cj*)>& script) {
    bool ran = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* ed = qobject_cast<TFrm_pz_cj*>(QApplication::activeModalWidget());
        if (!ed || !ed->isVisible()) return;
        timer.stop();
        ed->activateWindow();
        QTest::qWaitForWindowActive(ed);
        script(ed);
        ran = true;
        while (QWidget* m = QApplication::activeModalWidget()) m->hide();
    });
    timer.start();
    ClickMenuBar(win, U("采集配置"));
    return ran;
}

// A new group (Alt+G, its name typed over the proposed one) and a new rule in it (the
// button below the tree, then its name).
void NewGroupAndRule(TFrm_pz_cj* ed, const QString& group, const QString& rule) {
    Click(ed->Tree()->viewport(), QPoint(5, ed->Tree()->viewport()->height() - 5));
    Key(ed, Qt::Key_G, Qt::AltModifier);
    ASSERT_TRUE(ed->Tree()->currentItem());
    TypeKeys(ed, group);
    Key(ed, Qt::Key_Return);
    QPushButton* add = nullptr;
    for (QPushButton* b : ed->findChildren<QPushButton*>())
        if (b->text() == U("新建规则")) add = b;
    Click(add);
    ASSERT_TRUE(ed->Tree()->currentItem() && ed->Tree()->currentItem()->parent());
    TypeKeys(ed, rule);
    Key(ed, Qt::Key_Return);
    ASSERT_EQ(ed->Tree()->currentItem()->text(0), rule);
}

// Runs fn in the next modal window, which must be the test input window (any other is
// a failure and is closed).
std::unique_ptr<QTimer> InNextTestInput(const std::function<void(Tfrm_TestIn*)>& fn) {
    return InNextModal([fn](QWidget* in) {
        auto* testIn = qobject_cast<Tfrm_TestIn*>(in);
        if (!testIn) {
            ADD_FAILURE() << "unexpected window " << in->metaObject()->className();
            in->close();
            return;
        }
        fn(testIn);
    });
}

// Puts the output of a list test on the screen (the rule has no list address, so the
// test ends at once).
void ShowListTestOutput(TFrm_pz_cj* ed) {
    ClickTab(ed->Pages(), U("列表设置"));
    Click(ed->Control(QStringLiteral("TB2_1")));
    ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
    ASSERT_TRUE(InfoWindow() && InfoWindow()->isVisible());
}

QPlainTextEdit* MemoOf(TFrm_pz_cj* ed, const char* name) {
    auto* m = qobject_cast<QPlainTextEdit*>(ed->Control(QLatin1String(name)));
    EXPECT_TRUE(m) << name;
    return m;
}

class EditorKeysSteps : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        mktest::AnswerPrompts(boxes, true);
        StopRequest = false;
        Running = false;
        AutoMode = false;
        CurPlanId.clear();
        Settings = TRDATABASE{};
        DataConfig = TRdataconfig{};
        InstallCjTestHooks();
        LoadSettings();
        InitDataConfig(db.folder());
        TryCount = 2;
        MainWindowOptions options;
        options.programFolder = db.folder();
        options.loadWelcomePage = false;
        MainWindowHooks hooks;
        hooks.cjEditor = [this] { ShowCjEditor(win.get()); };
        win = std::make_unique<TFrm_work>(options, hooks);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    }
    void TearDown() override {
        if (TFrm_info* info = InfoWindow()) info->close();
        win.reset();
        Prompts().inform = nullptr;
        Prompts().ask = nullptr;
        StopRequest = false;
        Running = false;
        QApplication::processEvents();
    }
    // Before a row of test buttons: the output of a list test on the screen (the row's
    // test closes it first), no box counted yet, the row's tab and paging sub-tab in front.
    void ReadyForRow(TFrm_pz_cj* ed, const char* tab, const char* subTab) {
        ASSERT_NO_FATAL_FAILURE(ShowListTestOutput(ed));
        boxes.clear();
        ClickTab(ed->Pages(), U(tab));
        if (subTab) ClickTab(ed->PagingPages(), U(subTab));
    }
    QString Stored(const QString& rule, const char* column) const {
        AdHocQuery q;
        q.SetSql(QStringLiteral("select %1 from rule_c where name=:n").arg(QLatin1String(column)));
        q.Bind(QStringLiteral("n"), rule);
        EXPECT_TRUE(q.Open()) << q.LastError().toStdString();
        return q.Eof() ? QStringLiteral("<none>") : q.FieldText(QLatin1String(column));
    }
    // A stored rule "规则" with every field a step test reads: list fields on listUrl,
    // the items 标题 and 正文 on the page level 采集页1, both paging methods and the tidy
    // group 组A; it is the editor's remembered rule.
    int AddStoredRule(const QString& listUrl) {
        const qint64 group = db.insert(QStringLiteral("glist"), {{"g_name", U("组")}, {"g_type", "cj"}});
        const QVariantMap cols{
            {"name", U("规则")}, {"g_id", group}, {"urlattr", "href"}, {"Urllist", listUrl},
            {"RLlist", "<ul><%content%></ul>"}, {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"},
            {"Urlfile", "<%fileid%>"}, {"testurl", "http://old/"},
            {"userparaname", U("标题\r\n正文\r\n")},
            {"userpararule", U("<@标题@><h1><%content%></h1><@/标题@>\r\n<@正文@><div><%content%></div><@/正文@>")},
            {"pagesname", U("采集页1")}, {"pagesitem", U("<@采集页1@>\r\n标题\r\n正文\r\n<@/采集页1@>")},
            {"pagesrule", U("<@采集页1@><a class=\"next\" href=\"<%fileid%>\"><@/采集页1@>")},
            {"pagesurl", U("<@采集页1@><%fileid%>?p=2<@/采集页1@>")},
            {"subpageflag", 0}, {"spfrompage", U("采集页1")}, {"subpageRL2", "p_<%fileid%>.html"},
            {"subpagestart", "1"}, {"subpageend", "5"}, {"subpagestep", 2}, {"subpageurl2", "p_<%fileid%>_<%step%>.html"},
            {"RLpage", "<div class=pg><%content%></div>"}, {"RLpageurl", "<a href='<%fileid%>'>"},
            {"URLpage", "http://h/<%fileid%>"},
            {"zhengliname", U("组A")}, {"zhengliitem", U("<@组A@><%~%>x<%=%>y<%~%><@/组A@>")},
            {"sort", 0}, {"charset", 0}};
        const int rule = mktest::AddRuleRow(db, cols);
        Settings.reccj = rule;
        return rule;
    }
    // The main window's work log.
    QString MainLog() const { return win->Info->toPlainText(); }

    mktest::TestDb db;
    mktest::HttpServer server;
    QStringList boxes;
    std::unique_ptr<TFrm_work> win;
};

const char* kListPage = "<html><body><ul><li><a href=\"a/1.html\">第一篇</a></li></ul></body></html>";

// A new rule's first tests, clicked right after typing (no 应用): the new rule's empty
// link-attribute list and a tag error in the field being edited stop nothing; the test
// runs on what is typed (written first), the editor stays on its tab with the focus and
// the typed text where they were, and the main window's work log gets nothing from the
// test but the retry line of a page fetched twice.
TEST_F(EditorKeysSteps, NewRulesTestRunsOnTheTypedRuleAndLogsOnlyIntoItsWindow) {
    server.route("/list.html").header("Content-Type", "text/html").body(WideToGbk(U(kListPage)));
    std::atomic<int> tries{0};
    server.route("/flaky.html").handler([&](const mktest::RecordedRequest&, mktest::HttpRoute& reply) {
        // The first request fails (an error status, no page), the next gets the list.
        reply.header("Content-Type", "text/html");
        if (++tries == 1)
            reply.status(500).body(std::string());
        else
            reply.body(WideToGbk(U(kListPage)));
    });
    struct Row {
        const char* name;
        const char* path;   // the list address typed
        const char* field;  // typed into last, with the focus still in it at the click
        const char* typed;
        const char* button;
        const char* shown;  // a line of the test's output
        bool retried;
    };
    const Row rows[] = {
        {"list area", "/list.html", "DBRLlist", "<ul><%content%></ul>", "TB2_1", ">>列表区域（<%content%>）：", false},
        {"list items, the field holding a tag error", "/list.html", "DBMemo4", "<a href=\"<%fileid%>\"><%title%<",
         "TB3_1", ">>错误：列表分析无结果，请检查列表分析规则！", false},
        {"list items", "/list.html", "DBMemo4", "<a href=\"<%fileid%>\"><%title%></a>", "TB4_1", "0.", false},
        {"list page fetched twice", "/flaky.html", "DBRLlist", "<ul><%content%></ul>", "TB2_1",
         ">>列表区域（<%content%>）：", true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        boxes.clear();
        tries = 0;
        const QString rule = QStringLiteral("rule%1").arg(n);
        const QString url = QString::fromStdString(server.url(row.path));
        const QString typed = U(row.typed);
        QString logBefore, logAfter, shown;
        ASSERT_TRUE(InCjEditor(win.get(), [&](TFrm_pz_cj* ed) {
            NewGroupAndRule(ed, QStringLiteral("group%1").arg(n), rule);
            ClickTab(ed->Pages(), U("列表设置"));
            Type(MemoOf(ed, "DBMUrllist"), url);
            QPlainTextEdit* field = MemoOf(ed, row.field);
            Type(field, typed);
            logBefore = MainLog();
            Click(ed->Control(QLatin1String(row.button)));
            ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
            logAfter = MainLog();
            EXPECT_EQ(QApplication::activeModalWidget(), ed);
            EXPECT_EQ(ed->Pages()->tabText(ed->Pages()->currentIndex()).toStdString(), "列表设置");
            EXPECT_EQ(ed->focusWidget(), field) << "the field being edited keeps the focus";
            EXPECT_EQ(field->toPlainText().toStdString(), typed.toStdString());
            QPointer<TFrm_info> info = InfoWindow();
            ASSERT_TRUE(info);
            EXPECT_TRUE(info->isVisible());
            shown = info->minfo->toPlainText();
            info->close();
            Click(ed->CancelButton());
        }));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
        EXPECT_EQ(shown.section(QLatin1Char('\n'), 0, 0), U(">>列表网址：") + url) << shown.toStdString();
        EXPECT_TRUE(shown.contains(U(row.shown))) << shown.toStdString();
        EXPECT_EQ(Stored(rule, "Urllist").toStdString(), url.toStdString()) << "the typed rule was written before the test";
        EXPECT_EQ(Stored(rule, row.field == QLatin1String("DBRLlist") ? "RLlist" : "RLlisttitle").toStdString(),
                  typed.toStdString());
        EXPECT_EQ(tries.load(), row.retried ? 2 : 0);
        ASSERT_TRUE(logAfter.startsWith(logBefore));
        EXPECT_EQ(logAfter.mid(logBefore.size()).trimmed().toStdString(), row.retried ? "状态：访问网页失败，尝试重新访问" : "")
            << "the work log took lines from the test";
    }
}

// The data-item test on an item just added and typed: the test input window comes up at
// once (no save of the item, no box before it), the test shows the item as typed, and
// the focus comes back to the pattern with the text as typed.
TEST_F(EditorKeysSteps, DataItemTestOnATypedItemAsksForThePageAtOnce) {
    QString logBefore, logAfter, shown;
    int asked = 0;
    ASSERT_TRUE(InCjEditor(win.get(), [&](TFrm_pz_cj* ed) {
        NewGroupAndRule(ed, QStringLiteral("group"), QStringLiteral("rule"));
        ClickTab(ed->Pages(), U("数据项"));
        Click(ed->Control(QStringLiteral("btn_paraadd")));
        auto* items = qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist")));
        ASSERT_TRUE(items && items->currentItem());
        QPlainTextEdit* pattern = MemoOf(ed, "itemrule");
        Type(pattern, QStringLiteral("<b><%content%></b>"));
        logBefore = MainLog();
        auto watch = InNextTestInput([&](Tfrm_TestIn* testIn) {
            ++asked;
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
            Click(testIn->Mcontent->viewport());
            TypeKeys(testIn, QStringLiteral("<p><b>abc</b></p>"));
            Click(testIn->btn_Indo);
        });
        Click(ed->Control(QStringLiteral("TB5_1")));
        ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
        logAfter = MainLog();
        EXPECT_EQ(ed->focusWidget(), pattern);
        EXPECT_EQ(pattern->toPlainText(), QStringLiteral("<b><%content%></b>"));
        if (QPointer<TFrm_info> info = InfoWindow()) {
            shown = info->minfo->toPlainText();
            info->close();
        }
        Click(ed->CancelButton());
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(shown.contains(QStringLiteral("abc"))) << shown.toStdString();
    EXPECT_EQ(logAfter.toStdString(), logBefore.toStdString());
}

// Every test button of the editor, clicked on a stored rule with the level, item or
// group it tests shown: the test input window asks with the button's caption, shows its
// address bar and pre-fills the rule's first article address as the button's mode says
// (1 the address bar, 2 the content, 3 the bar empty, 0 no bar), and the test prints its
// result into the information window only.
TEST_F(EditorKeysSteps, EveryTestButtonAsksAndPrintsAsItsRowSays) {
    const char* listPage = "<ul><li><a href=\"a/1.html\">第一篇</a></li><li><a href=\"a/2.html\">第二篇</a></li></ul>";
    server.route("/walk/list.html").header("Content-Type", "text/html").body(WideToGbk(U(listPage)));
    const QString listUrl = QString::fromStdString(server.url("/walk/list.html"));
    // The rule's testurl; the list tests (the first rows) store their first article address.
    const QString testUrl = QString::fromStdString(server.url("/walk/a/1.html"));
    AddStoredRule(listUrl);

    struct Row {
        const char* button;
        const char* tab;      // the editor's tab
        const char* subTab;   // the paging method's tab, or nullptr
        const char* list;     // the list whose entry is shown first, or nullptr
        const char* entry;
        const char* caption;  // the test input window's caption; nullptr: no window
        int mode;
        const char* answer;
        const char* printed;  // a line the information window shows
    };
    const Row rows[] = {
        {"TB2_1", "列表设置", nullptr, nullptr, nullptr, nullptr, 0, nullptr, ">>列表区域（<%content%>）："},
        {"TB3_1", "列表设置", nullptr, nullptr, nullptr, nullptr, 0, nullptr, "文章标题（<%title%>）：第二篇"},
        {"TB4_1", "列表设置", nullptr, nullptr, nullptr, nullptr, 0, nullptr, ">>文章网址合成："},
        {"TB5_1", "数据项", nullptr, "userparalist", "标题", "请在内容栏输入“标题”数据项所在网页的源代码", 1,
         "<h1>T</h1>", ">>“标题”数据项分析结果："},
        {"TB11_1", "采集页", nullptr, "Lpages", "采集页1", "请在下栏粘贴“采集页1”的网页源代码", 3,
         "<a class=\"next\" href=\"n.html\">", "fileid：n.html"},
        {"TB12_1", "采集页", nullptr, "Lpages", "采集页1", "请在下栏粘贴“采集页1”的网页源代码", 3,
         "<a class=\"next\" href=\"n.html\">", ">>“采集页1”的下级页面网址合成结果："},
        {"TB6_1", "数据分页", "逻辑方式", nullptr, nullptr, "请在下栏输入网页采集页1的网址", 2, "p_7.html",
         ">>网址分解分页地址（<%fileid%>）：7"},
        {"TB7_1", "数据分页", "逻辑方式", nullptr, nullptr, "请在下栏输入网页采集页1的网址", 2, "p_7.html",
         "p_7_5.html"},
        {"TB8_1", "数据分页", "采集方式", nullptr, nullptr, "请在下栏输入网页采集页1的源代码", 1,
         "<div class=pg><a href='2.html'>2</a></div>", ">>分页区域（<%content%>）："},
        {"TB9_1", "数据分页", "采集方式", nullptr, nullptr, "请在下栏输入网页采集页1的源代码", 1,
         "<div class=pg><a href='2.html'>2</a></div>", ">>分页地址（<%fileid%>）：2.html"},
        {"TB10_1", "数据分页", "采集方式", nullptr, nullptr, "请在下栏输入网页采集页1的源代码", 1,
         "<div class=pg><a href='2.html'>2</a></div>", "http://h/2.html"},
        {"TB13_1", "数据整理", nullptr, "Lzlnames", "组A", "请在下栏粘贴需要进行整理的测试数据", 0, "axb", "ayb"},
    };
    ASSERT_TRUE(InCjEditor(win.get(), [&](TFrm_pz_cj* ed) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.button);
            ASSERT_NO_FATAL_FAILURE(ReadyForRow(ed, row.tab, row.subTab));
            if (row.list) ClickListItem(qobject_cast<QListWidget*>(ed->Control(QLatin1String(row.list))), U(row.entry));
            QWidget* button = ed->Control(QLatin1String(row.button));
            ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
            int asked = 0;
            QString caption, bar, content;
            bool barShown = false;
            auto watch = InNextTestInput([&](Tfrm_TestIn* testIn) {
                ++asked;
                caption = testIn->header->text();
                barShown = testIn->fp_url->isVisible();
                bar = testIn->mlink->text();
                content = testIn->Mcontent->toPlainText();
                Click(testIn->Mcontent->viewport());
                Key(testIn, Qt::Key_A, Qt::ControlModifier);
                TypeKeys(testIn, U(row.answer));
                Click(testIn->btn_Indo);
            });
            const QString logBefore = MainLog();
            Click(button);
            ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
            EXPECT_EQ(MainLog().toStdString(), logBefore.toStdString());
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
            EXPECT_EQ(asked, row.caption ? 1 : 0);
            if (row.caption) {
                EXPECT_EQ(caption.toStdString(), row.caption);
                EXPECT_EQ(barShown, row.mode == 1 || row.mode == 3);
                EXPECT_EQ(bar.toStdString(), row.mode == 1 ? testUrl.toStdString() : "");
                EXPECT_EQ(content.toStdString(), row.mode == 2 ? testUrl.toStdString() : "");
            }
            QPointer<TFrm_info> info = InfoWindow();
            ASSERT_TRUE(info);
            const QString shown = info->minfo->toPlainText();
            EXPECT_TRUE(shown.contains(U(row.printed))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("错误"))) << shown.toStdString();
            info->close();
        }
        Click(ed->CancelButton());
    }));
}

// A write the database itself refuses is the one thing that stops a test: its message
// comes once, nothing is fetched, and the typed text stays pending in the field with the
// focus; once the database takes the write again the same click runs the test.
TEST_F(EditorKeysSteps, AWriteTheDatabaseRefusesStopsTheTestWithOneMessage) {
    server.route("/list.html").header("Content-Type", "text/html").body(WideToGbk(U(kListPage)));
    const QString url = QString::fromStdString(server.url("/list.html"));
    auto exec = [](const QString& sql) {
        AdHocQuery q;
        q.SetSql(sql);
        EXPECT_TRUE(q.Exec()) << q.LastError().toStdString();
    };
    QStringList refused;
    QString shown;
    ASSERT_TRUE(InCjEditor(win.get(), [&](TFrm_pz_cj* ed) {
        NewGroupAndRule(ed, QStringLiteral("group"), QStringLiteral("rule"));
        ClickTab(ed->Pages(), U("列表设置"));
        QPlainTextEdit* field = MemoOf(ed, "DBMUrllist");
        Type(field, url);
        exec(QStringLiteral("create trigger refuse_rule before update on rule_c "
                            "begin select raise(abort, 'rule_c is read-only'); end"));
        Click(ed->Control(QStringLiteral("TB2_1")));
        ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
        refused = boxes;
        EXPECT_EQ(server.requestCount(), 0u);
        EXPECT_FALSE(InfoWindow() && InfoWindow()->isVisible());
        EXPECT_EQ(ed->focusWidget(), field);
        EXPECT_EQ(field->toPlainText().toStdString(), url.toStdString());
        EXPECT_TRUE(ed->ApplyButton()->isEnabled()) << "the typed edit is still to be written";

        exec(QStringLiteral("drop trigger refuse_rule"));
        boxes.clear();
        Click(ed->Control(QStringLiteral("TB2_1")));
        ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
        if (QPointer<TFrm_info> info = InfoWindow()) {
            shown = info->minfo->toPlainText();
            info->close();
        }
        Click(ed->CancelButton());
    }));
    ASSERT_EQ(refused.size(), 1) << refused.join(u'|').toStdString();
    EXPECT_TRUE(refused[0].startsWith(U("保存失败"))) << refused[0].toStdString();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("rule_c is read-only"))) << refused[0].toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    EXPECT_EQ(shown.section(QLatin1Char('\n'), 0, 0).toStdString(), (U(">>列表网址：") + url).toStdString());
    EXPECT_EQ(Stored(QStringLiteral("rule"), "Urllist").toStdString(), url.toStdString());
}

// An address fetched in the test input window (typed into its address bar, Enter) is
// the rule's test address from then on: the next test that pre-fills the bar shows it.
// A test whose input window is cancelled ends without output.
TEST_F(EditorKeysSteps, AnAddressFetchedInTheTestWindowPrefillsTheNextTest) {
    server.route("/art/5.html").header("Content-Type", "text/html").body("<html><h1>Five</h1></html>");
    const QString article = QString::fromStdString(server.url("/art/5.html"));
    const int rule = AddStoredRule(QStringLiteral("http://h/list.html"));
    QString prefilled, fetched, shown;
    bool cancelledShowsNothing = false;
    ASSERT_TRUE(InCjEditor(win.get(), [&](TFrm_pz_cj* ed) {
        ClickTab(ed->Pages(), U("数据项"));
        ClickListItem(qobject_cast<QListWidget*>(ed->Control(QStringLiteral("userparalist"))), U("标题"));
        {
            auto watch = InNextTestInput([&](Tfrm_TestIn* testIn) {
                Click(testIn->mlink);
                Key(testIn, Qt::Key_A, Qt::ControlModifier);
                TypeKeys(testIn, article);
                Key(testIn, Qt::Key_Return);
                fetched = testIn->Mcontent->toPlainText();
                EXPECT_TRUE(testIn->isVisible()) << "Enter in the address bar fetches, it does not close";
                Click(testIn->btn_Indo);
            });
            Click(ed->Control(QStringLiteral("TB5_1")));
            ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
        }
        if (QPointer<TFrm_info> info = InfoWindow()) shown = info->minfo->toPlainText();
        {
            auto watch = InNextTestInput([&](Tfrm_TestIn* testIn) {
                prefilled = testIn->mlink->text();
                Click(testIn->btn_incancel);
            });
            Click(ed->Control(QStringLiteral("TB5_1")));
            ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
        }
        cancelledShowsNothing = !InfoWindow() || !InfoWindow()->isVisible();
        Click(ed->CancelButton());
    }));
    EXPECT_TRUE(fetched.contains(QStringLiteral("<h1>Five</h1>"))) << fetched.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Five"))) << shown.toStdString();
    EXPECT_EQ(prefilled.toStdString(), article.toStdString());
    EXPECT_TRUE(cancelledShowsNothing);
    EXPECT_EQ(Stored(U("规则"), "testurl").toStdString(), article.toStdString());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    (void)rule;
}

// The tidy test of a group with a pair that has no find text: the message names the
// pair's row, the grid's find cell of that row is selected, and nothing is asked.
TEST_F(EditorKeysSteps, TidyTestOfAPairWithoutFindNamesItsRow) {
    AddStoredRule(QStringLiteral("http://h/list.html"));
    AdHocQuery q;
    q.SetSql(QStringLiteral("update rule_c set zhengliname=:n, zhengliitem=:i"));
    q.Bind(QStringLiteral("n"), U("组B"));
    q.Bind(QStringLiteral("i"), U("<@组B@><%~%>a<%=%>b<%~%><%~%><%=%>y<%~%><@/组B@>"));
    ASSERT_TRUE(q.Exec());
    int asked = 0;
    int row = -1, column = -1;
    ASSERT_TRUE(InCjEditor(win.get(), [&](TFrm_pz_cj* ed) {
        ClickTab(ed->Pages(), U("数据整理"));
        ClickListItem(qobject_cast<QListWidget*>(ed->Control(QStringLiteral("Lzlnames"))), U("组B"));
        auto* grid = ed->findChild<QTableWidget*>(QStringLiteral("zlitems"));
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->rowCount(), 2);
        auto watch = InNextModal([&](QWidget* in) {
            ++asked;
            in->close();
        });
        Click(ed->Control(QStringLiteral("TB13_1")));
        ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
        row = grid->currentRow();
        column = grid->currentColumn();
        Click(ed->CancelButton());
    }));
    EXPECT_EQ(boxes.join(u'|').toStdString(), "规则不能为空，请修改第2条替换规则");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
}

// The tests of a new rule whose fields are still empty: each closes the output of the
// test before, then ends with its one message box, asks for nothing and prints nothing.
TEST_F(EditorKeysSteps, TestsOfANewRulesEmptyFieldsEndWithTheirMessage) {
    struct Row {
        const char* button;
        const char* tab;
        const char* subTab;
        const char* box;
    };
    const Row rows[] = {
        {"TB5_1", "数据项", nullptr, "请选择需要测试的数据项"},
        {"TB11_1", "采集页", nullptr, "请选择需要测试的页面"},
        {"TB12_1", "采集页", nullptr, "请选择需要测试的页面"},
        {"TB6_1", "数据分页", "逻辑方式", "未选择所属采集页"},
        {"TB7_1", "数据分页", "逻辑方式", "未选择所属采集页"},
        {"TB8_1", "数据分页", "采集方式", "未选择所属采集页"},
        {"TB13_1", "数据整理", nullptr, "请选择整理组"},
    };
    int asked = 0;
    ASSERT_TRUE(InCjEditor(win.get(), [&](TFrm_pz_cj* ed) {
        NewGroupAndRule(ed, QStringLiteral("group"), QStringLiteral("rule"));
        auto watch = InNextModal([&](QWidget* in) {
            ++asked;
            in->close();
        });
        for (const Row& row : rows) {
            SCOPED_TRACE(row.button);
            ASSERT_NO_FATAL_FAILURE(ReadyForRow(ed, row.tab, row.subTab));
            Click(ed->Control(QLatin1String(row.button)));
            ASSERT_TRUE(PumpUntil([&] { return !ed->Testing(); }));
            EXPECT_EQ(boxes.join(u'|').toStdString(), row.box);
            EXPECT_FALSE(InfoWindow() && InfoWindow()->isVisible());
        }
        Click(ed->CancelButton());
    }));
    EXPECT_EQ(asked, 0);
}

}  // namespace
