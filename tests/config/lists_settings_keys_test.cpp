// The article list windows, the basic settings window and the lock password window
// driven as a person drives them: each is opened modally the way the
// main window's menu opens it, and mouse and key events go to its QWindow. What a key
// does is checked against the database: Enter presses only the buttons that take it,
// Esc closes as the window's 取消, an Esc that closes a drop-down or a cell editor does
// only that.
#include "common/settings.h"
#include "config/article_lists.h"
#include "config/base_settings.h"
#include "config/editor_db.h"
#include "config/ui_helpers.h"
#include "fixtures/env_guard.h"
#include "fixtures/other_writer.h"
#include "fixtures/test_db.h"
#include "fixtures/window_input.h"
#include "platform/inifile.h"
#include "storage/lock_password.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace mk;

namespace {

// ---------------------------------------------------------------- window-system input

using mktest::BoxCounter;
using mktest::Click;
using mktest::ClickBox;
using mktest::Key;
using mktest::TypeInto;
using mktest::WaitFor;
using mktest::WindowOf;
using mktest::WaitForFocus;

using mktest::StillOpen;
QString Scalar(const QString& sql) { return mktest::ScalarSql(sql); }

}  // namespace

// ---------------------------------------------------------------- basic settings

namespace {

class EditorKeysSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ini = db.file("Morvelkin.ini");
        mktest::ExecSql(QStringLiteral("update base set isproxy=1, proxyURL='127.0.0.1', proxyport=8080, "
                                       "delaytime=30, trymax=2, userAgent='Agent/1', Trojancode='sig'"));
        Tfrm_base::BrowserUserAgent = [] { return QStringLiteral("BrowserAgent/9"); };
    }
    void TearDown() override {
        Tfrm_base::BrowserUserAgent = nullptr;
        RestartAfterFails = 0;
        RestartAfterHours = 0;
    }
    // The settings row as one text, to see that nothing was written.
    static QString Row() {
        return Scalar(QStringLiteral("select isproxy || '|' || proxyURL || '|' || proxyport || '|' || delaytime || '|' "
                                     "|| trymax || '|' || isauto || '|' || userAgent || '|' || Trojancode from base"));
    }
    void Run(const std::function<void(Tfrm_base*)>& drive) {
        mktest::RunModalAs<Tfrm_base>([this] { ShowBaseSettings(nullptr, ini, db.file("MK")); }, drive, true);
    }

    mktest::TestDb db;
    mktest::TempDir xdg;
    mktest::EnvGuard env{{{"XDG_CONFIG_HOME", xdg.path().toStdString()}}};
    QString ini;
};

// Enter in a field of the window presses nothing (the Part names no button for it): the
// window stays, the typed text stays in its field and nothing is written; a memo takes
// it as a line break. Esc then closes the window as 取消: the typed text is dropped.
TEST_F(EditorKeysSettings, EnterInAFieldPressesNothingEscClosesWithoutWriting) {
    struct Case {
        const char* name;
        std::function<QWidget*(Tfrm_base*)> field;
        const char* typed;
        const char* shown;  // the field's text after Enter
    };
    const Case cases[] = {
        {"proxy address", [](Tfrm_base* w) { return w->proxyurl; }, "9", "127.0.0.19"},
        {"proxy port", [](Tfrm_base* w) { return w->proxyport; }, "1", "80801"},
        {"interval", [](Tfrm_base* w) { return w->delaytime; }, "5", "305"},
        {"interval past five digits", [](Tfrm_base* w) { return w->delaytime; }, "1234", "30123"},
        {"restart hours, a comma", [](Tfrm_base* w) { return w->ereboot; }, ",5", "05"},
        {"retries", [](Tfrm_base* w) { return w->trymax; }, "3", "23"},
        {"restart after fails", [](Tfrm_base* w) { return w->Eaccerr; }, "7", "07"},
        {"restart after fails, grouped", [](Tfrm_base* w) { return w->Eaccerr; }, "1,2345", "01,234"},
        {"restart after fails, grouped as typed", [](Tfrm_base* w) { return w->Eaccerr; }, "234", "0,234"},
        {"proxy kind", [](Tfrm_base* w) { return w->isproxy; }, "", nullptr},
        {"check box", [](Tfrm_base* w) { return w->isauto; }, " ", nullptr},
        {"memo", [](Tfrm_base* w) { return w->dbTrojancode; }, "x", "sigx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = Row();
        BoxCounter boxes;
        Run([&](Tfrm_base* w) {
            QWidget* field = c.field(w);
            Click(field);
            if (QWidget* list = QApplication::activePopupWidget()) Key(list, Qt::Key_Escape);  // a drop-down opened
            if (auto* line = qobject_cast<QLineEdit*>(field)) line->end(false);
            if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) memo->moveCursor(QTextCursor::End);
            ASSERT_TRUE(WaitForFocus(field));
            TypeInto(field, c.typed);
            Key(field, Qt::Key_Return);
            EXPECT_TRUE(StillOpen(w));
            EXPECT_TRUE(WaitForFocus(field));
            if (auto* line = qobject_cast<QLineEdit*>(field)) EXPECT_EQ(line->text(), QString::fromUtf8(c.shown));
            if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
                EXPECT_EQ(memo->toPlainText(), QString::fromUtf8(c.shown));
            EXPECT_EQ(w->dbuserAgent->toPlainText(), QStringLiteral("Agent/1"));  // the agent button was not pressed
            EXPECT_EQ(Row(), before);
            Key(field, Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
        });
        EXPECT_EQ(Row(), before);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
}

// Another program holds the database past the wait, its write lock alone or the whole
// file (readers kept out too): 取消 and Esc close at once and write nothing; 确定 says
// within a second, in the program's words, that another program holds the database and
// keeps the window with what was typed; once the program lets go the same 确定 stores it.
TEST_F(EditorKeysSettings, WithTheDatabaseHeldCancelClosesAtOnceAndOkSaysSo) {
    const auto typeInterval = [](Tfrm_base* w) {
        Click(w->delaytime);
        w->delaytime->end(false);
        ASSERT_TRUE(WaitForFocus(w->delaytime));
        TypeInto(w->delaytime, "5");
    };
    const auto noModal = [] { return WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000); };
    for (const char* hold : {"begin immediate", "begin exclusive"}) {
        for (const bool esc : {false, true}) {
            SCOPED_TRACE(std::string(hold) + (esc ? ", Esc" : ", 取消"));
            const QString before = Row();
            mktest::OtherWriter other(db.path(), hold);
            qint64 took = -1;
            bool closed = false;
            BoxCounter boxes;
            Run([&](Tfrm_base* w) {
                typeInterval(w);
                other.Repeat({60000}, 5000);
                ASSERT_TRUE(other.WaitForFreshHold());
                QElapsedTimer clock;
                clock.start();
                if (esc)
                    Key(w, Qt::Key_Escape);
                else
                    Click(w->btn_cancel);
                closed = noModal();
                took = clock.elapsed();
            });
            other.Stop();
            EXPECT_TRUE(closed);
            EXPECT_LT(took, 2500) << "取消 waited for the other program";
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
            EXPECT_EQ(Row(), before);
        }
        SCOPED_TRACE(std::string(hold) + ", 确定");
        mktest::OtherWriter other(db.path(), hold);
        QElapsedTimer clock;
        qint64 told = -1;
        bool stayed = false, closed = false;
        QStringList said;
        QString storedMeanwhile;
        BoxCounter boxes;
        boxes.onBox = [&](QMessageBox* box) {
            if (told < 0) told = clock.elapsed();
            Key(box, Qt::Key_Return);
        };
        Run([&](Tfrm_base* w) {
            typeInterval(w);
            other.Repeat({60000}, 5000);
            ASSERT_TRUE(other.WaitForFreshHold());
            clock.start();
            Click(w->btn_ok);
            stayed = StillOpen(w);
            said = boxes.texts;
            other.Stop();
            storedMeanwhile = Scalar(QStringLiteral("select delaytime from base"));
            Click(w->btn_ok);
            closed = noModal();
        });
        EXPECT_GE(told, 0);
        EXPECT_LT(told, 1000) << "the save waited for the other program without a word";
        EXPECT_TRUE(stayed);
        EXPECT_EQ(said, QStringList{DatabaseHeldText}) << said.join(u'|').toStdString();
        EXPECT_EQ(storedMeanwhile, QStringLiteral("30"));
        EXPECT_TRUE(closed);
        EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(Scalar(QStringLiteral("select delaytime from base")), QStringLiteral("305"));
        mktest::ExecSql(QStringLiteral("update base set delaytime=30"));
    }
}

// The proxy kind chosen from the keyboard enables and disables the four proxy fields; an
// Esc that closes the open list closes only the list; the choice reaches the row by 确定.
// 访问网页失败 … 次 shows its thousands separators while it is edited, not only when the
// window opens: a digit typed anywhere in a grouped value goes in and the value is
// grouped again, the cursor staying after the digit it followed; 确定 stores the number.
TEST_F(EditorKeysSettings, RestartAfterFailsStaysGroupedWhileTyped) {
    struct Case {
        const char* name;
        int stored;     // in the settings file when the window opens
        int cursor;     // where the cursor is put in the shown text
        const char* keys;  // typed; '<' is Backspace, '>' is Delete
        const char* shown;
        int cursorAfter;
        int written;
    };
    const Case cases[] = {
        {"a digit at the end", 1234, 5, "5", "12,345", 6, 12345},
        {"a sixth digit", 12345, 6, "6", "12,345", 6, 12345},
        {"a digit after the separator", 1234, 2, "9", "19,234", 2, 19234},
        {"a digit at the start", 234, 0, "1", "1,234", 1, 1234},
        {"Backspace at the end", 1234, 5, "<", "123", 3, 123},
        {"Delete at the start", 12345, 0, ">", "2,345", 0, 2345},
        {"Backspace just after the separator", 12345, 3, "<", "1,345", 1, 1345},
        {"Delete just before the separator", 12345, 2, ">", "1,245", 3, 1245},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile(ini).WriteInteger(QStringLiteral("base"), QStringLiteral("accerr"), c.stored);
        Run([&](Tfrm_base* w) {
            Click(w->Eaccerr);
            ASSERT_TRUE(WaitForFocus(w->Eaccerr));
            w->Eaccerr->deselect();
            w->Eaccerr->setCursorPosition(c.cursor);
            for (const char* k = c.keys; *k; ++k) {
                if (*k == '<') Key(w->Eaccerr, Qt::Key_Backspace);
                else if (*k == '>') Key(w->Eaccerr, Qt::Key_Delete);
                else TypeInto(w->Eaccerr, std::string(1, *k).c_str());
            }
            EXPECT_EQ(w->Eaccerr->text(), QString::fromUtf8(c.shown));
            EXPECT_EQ(w->Eaccerr->cursorPosition(), c.cursorAfter);
            Click(w->btn_ok);
            EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
        });
        EXPECT_EQ(IniFile(ini).ReadInteger(QStringLiteral("base"), QStringLiteral("accerr"), -1), c.written);
    }
}

TEST_F(EditorKeysSettings, ProxyKindFromTheKeyboardEnablesItsFieldsAndEscClosesOnlyTheList) {
    Run([&](Tfrm_base* w) {
        Click(w->isproxy);  // opens the list
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        Key(QApplication::activePopupWidget(), Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        EXPECT_TRUE(StillOpen(w));
        EXPECT_EQ(w->isproxy->currentIndex(), 1);
        Key(w, Qt::Key_Up);
        EXPECT_EQ(w->isproxy->currentText(), QStringLiteral("不使用代理服务器"));
        for (QWidget* e : {(QWidget*)w->proxyurl, (QWidget*)w->proxyport, (QWidget*)w->proxyuser, (QWidget*)w->proxypwd})
            EXPECT_FALSE(e->isEnabled());
        Key(w, Qt::Key_Down);
        Key(w, Qt::Key_Down);
        EXPECT_EQ(w->isproxy->currentIndex(), 2);
        for (QWidget* e : {(QWidget*)w->proxyurl, (QWidget*)w->proxyport, (QWidget*)w->proxyuser, (QWidget*)w->proxypwd})
            EXPECT_TRUE(e->isEnabled());
        Click(w->btn_ok);
        EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
    });
    EXPECT_EQ(Scalar(QStringLiteral("select isproxy from base")), QStringLiteral("2"));
    EXPECT_EQ(Settings.isproxy, 2);
}

// The keyboard alone: Tab walks every control once in reading order (a memo passes Tab
// on, it takes no tab character), and Space on 确定 stores the row.
TEST_F(EditorKeysSettings, TabWalksEveryControlAndSpaceOnOkStores) {
    Run([&](Tfrm_base* w) {
        const QList<QWidget*> order = {w->isproxy,  w->proxyurl,     w->proxyport,   w->proxyuser,     w->proxypwd,
                                       w->proxyget, w->delaytime,    w->readtimeout, w->trymax,        w->Eaccerr,
                                       w->ereboot,  w->isauto,       w->isloginrun,  w->ismini,        w->autoupdate,
                                       w->istrimrule, w->dbTrojancode, w->dbuserAgent, w->btn_useragent, w->acceptlan,
                                       w->btn_ok,   w->btn_cancel};
        ASSERT_TRUE(WaitForFocus(w->isproxy));
        for (int i = 1; i < order.size(); ++i) {
            Key(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), order[i]) << "step " << i;
        }
        EXPECT_EQ(w->dbTrojancode->toPlainText(), QStringLiteral("sig"));
        EXPECT_EQ(w->dbuserAgent->toPlainText(), QStringLiteral("Agent/1"));
        Key(w->btn_cancel, Qt::Key_Backtab);
        ASSERT_TRUE(WaitForFocus(w->btn_ok));
        Key(w->btn_ok, Qt::Key_Space);
        EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
    });
    EXPECT_EQ(Scalar(QStringLiteral("select Trojancode from base")), QStringLiteral("sig"));
}

// A number 确定 refuses gives one box; the window stays with the focus in that field and
// its text selected, the other fields as typed; nothing is written.
TEST_F(EditorKeysSettings, RefusedNumberKeepsTheWindowAndPutsTheFocusInItsField) {
    const QString before = Row();
    BoxCounter boxes;
    Run([&](Tfrm_base* w) {
        Click(w->delaytime);
        TypeInto(w->delaytime, "1");
        Click(w->proxyport);
        w->proxyport->selectAll();
        TypeInto(w->proxyport, "70000");
        Click(w->trymax);
        Click(w->btn_ok);
        EXPECT_TRUE(WaitFor([&] { return boxes.texts.size() == 1 && QApplication::activeModalWidget() == w; }, 3000));
        EXPECT_TRUE(StillOpen(w));
        // The window is active again once the box has gone, as a window manager makes it.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        EXPECT_TRUE(WaitForFocus(w->proxyport));
        EXPECT_EQ(w->proxyport->selectedText(), QStringLiteral("70000"));
        EXPECT_EQ(w->delaytime->text(), QStringLiteral("301"));
        EXPECT_EQ(Row(), before);
        Click(w->btn_cancel);
    });
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("端口必须是1到65535之间的数字")});
    EXPECT_EQ(Row(), before);
}

// ---------------------------------------------------------------- lock password

class EditorKeysLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        Settings.lockpwd.clear();
    }
    void TearDown() override { Settings.lockpwd.clear(); }
    void Run(const std::function<void(Tfrm_lockreg*)>& drive) {
        mktest::RunModalAs<Tfrm_lockreg>([] { ShowLockSettings(nullptr); }, drive, true);
    }
    static QString Stored() { return Scalar(QStringLiteral("select lockpwd from base")); }
    mktest::TestDb db;
};

// Enter in either field or on 确定 is 确定; only letters and digits can be typed; a
// refusal gives one box and keeps the window; Esc anywhere and Enter on 取消 close it
// with nothing stored.
TEST_F(EditorKeysLock, EnterIsOkInTheFieldsAndOnOkEscCancels) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        std::function<void(Tfrm_lockreg*)> finish;
        QStringList boxes;
        bool closes;
        const char* unlocks;  // nullptr: nothing stored
    };
    const Case cases[] = {
        {"Enter in the second field", "ab%c'1", "abc1", [](Tfrm_lockreg* w) { Key(w->Epwd2, Qt::Key_Return); }, {},
         true, "abc1"},
        {"Enter in the first field", "xyz9", "xyz9",
         [](Tfrm_lockreg* w) {
             Click(w->Epwd1);
             Key(w->Epwd1, Qt::Key_Enter, Qt::KeypadModifier);
         },
         {}, true, "xyz9"},
        {"Enter on OK", "k7", "k7",
         [](Tfrm_lockreg* w) {
             Key(w->Epwd2, Qt::Key_Tab);
             ASSERT_TRUE(WaitForFocus(w->btn_reg));
             Key(w->btn_reg, Qt::Key_Return);
         },
         {}, true, "k7"},
        {"different entries", "abc", "abd", [](Tfrm_lockreg* w) { Key(w->Epwd2, Qt::Key_Return); },
         {QStringLiteral("两次输入密码不一致")}, false, nullptr},
        {"Esc", "abc", "abc", [](Tfrm_lockreg* w) { Key(w->Epwd2, Qt::Key_Escape); }, {}, true, nullptr},
        {"Enter on Cancel", "abc", "abc",
         [](Tfrm_lockreg* w) {
             Key(w->Epwd2, Qt::Key_Tab);
             Key(w->btn_reg, Qt::Key_Tab);
             ASSERT_TRUE(WaitForFocus(w->btn_close));
             Key(w->btn_close, Qt::Key_Return);
         },
         {}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mktest::ExecSql(QStringLiteral("update base set lockpwd=''"));
        Settings.lockpwd.clear();
        BoxCounter boxes;
        bool closed = false;
        Run([&](Tfrm_lockreg* w) {
            EXPECT_TRUE(WaitForFocus(w->Epwd1));
            TypeInto(w->Epwd1, c.first);
            // A Chinese character typed through an input method is dropped too.
            QTest::sendKeyEvent(QTest::Click, WindowOf(w), Qt::Key_unknown, QStringLiteral("中"), {});
            Key(w->Epwd1, Qt::Key_Tab);
            ASSERT_TRUE(WaitForFocus(w->Epwd2));
            TypeInto(w->Epwd2, c.second);
            c.finish(w);
            closed = WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 1000);
            if (!closed) {
                EXPECT_TRUE(StillOpen(w));
                EXPECT_EQ(Stored(), QString());
                Key(w->Epwd2, Qt::Key_Escape);
            }
        });
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(boxes.texts, c.boxes) << boxes.texts.join(u'|').toStdString();
        if (c.unlocks) {
            EXPECT_FALSE(Stored().isEmpty());
            EXPECT_TRUE(UnlockWithPassword(QString::fromUtf8(c.unlocks)));
        } else {
            EXPECT_EQ(Stored(), QString());
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- article lists

namespace {

class EditorKeysLists : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        p1 = mktest::ExecSql(QStringLiteral("insert into plan (name, sn) values ('方案一', 1)"));
        p2 = mktest::ExecSql(QStringLiteral("insert into plan (name, sn) values ('方案二', 2)"));
        // Unposted: plan one t1 (processed), t2 (sensitive, step code 6); plan two t3.
        // Posted: plan one t4.
        const std::pair<qint64, const char*> rows[] = {{p1, "'t1', 'http://x/1', 0, -1, 0, 0"},
                                                       {p1, "'t2', 'http://x/2', 0, 0, -1, 6"},
                                                       {p2, "'t3', 'http://x/3', 0, 0, 0, 0"},
                                                       {p1, "'t4', 'http://x/4', -1, -1, 0, 0"}};
        for (const auto& [plan, values] : rows)
            mktest::ExecSql(QStringLiteral("insert into list (planid, title, link, postflag, actionflag, chkflag, errflag) "
                                           "values (%1, %2)")
                                .arg(plan)
                                .arg(QLatin1String(values)));
        Prompts().ask = [this](const QString& q) {
            questions << q;
            return true;
        };
    }
    void TearDown() override { Prompts().ask = nullptr; }
    // Every row of list as one text: title, link and flags.
    static QString Rows() {
        return Scalar(QStringLiteral("select group_concat(title || ',' || link || ',' || postflag || ',' || actionflag, "
                                     "'|') from (select * from list order by id)"));
    }
    void Run(bool posted, const std::function<void(ArticleListWindow*)>& drive) {
        mktest::RunModalAs<ArticleListWindow>([posted] { ShowArticleList(nullptr, posted); }, drive, true);
    }
    // The titles the grid shows, top to bottom.
    static QStringList Shown(ArticleListWindow* w) {
        QStringList t;
        for (int r = 0; r < w->D_list->model()->rowCount(); ++r) t << w->D_list->model()->index(r, 1).data().toString();
        return t;
    }
    static void ClickCell(ArticleListWindow* w, int row, int column) {
        Click(w->D_list->viewport(), w->D_list->visualRect(w->D_list->model()->index(row, column)).center());
    }
    // A cell editor of the grid has the focus.
    static bool CellEditorOpen(ArticleListWindow* w) {
        QWidget* f = QApplication::focusWidget();
        return f && f != w->D_list && w->D_list->isAncestorOf(f);
    }
    static bool Closed() { return WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000); }

    mktest::TestDb db;
    qint64 p1 = 0, p2 = 0;
    QStringList questions;
    mktest::UnexpectedBoxes unexpected;  // a test that expects boxes counts them itself
};

// Enter in any field of either window presses no button (no mark, delete, clear or close);
// Esc then closes the window.
TEST_F(EditorKeysLists, EnterPressesNothingEscCloses) {
    struct Case {
        const char* name;
        bool posted;
        std::function<QWidget*(ArticleListWindow*)> field;
    };
    const Case cases[] = {
        {"plan chooser", false, [](ArticleListWindow* w) { return w->planlist; }},
        {"step code chooser", false, [](ArticleListWindow* w) { return w->errlist; }},
        {"state button", false, [](ArticleListWindow* w) { return w->RB2; }},
        {"sensitive box", false, [](ArticleListWindow* w) { return w->cb_mg; }},
        {"title edit", false, [](ArticleListWindow* w) { return w->Etitle; }},
        {"grid row", false, [](ArticleListWindow* w) { return w->D_list; }},
        {"select all", false, [](ArticleListWindow* w) { return w->Chk_all; }},
        {"keyword", true, [](ArticleListWindow* w) { return w->Ekey; }},
        {"date picker", true, [](ArticleListWindow* w) { return w->Timestart; }},
        {"posted grid row", true, [](ArticleListWindow* w) { return w->D_list; }},
    };
    const QString before = Rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxCounter boxes;
        questions.clear();
        Run(c.posted, [&](ArticleListWindow* w) {
            ClickCell(w, 0, 1);  // a row selected, as a person would have one
            QWidget* field = c.field(w);
            if (field != w->D_list) Click(field);
            if (QWidget* list = QApplication::activePopupWidget()) Key(list, Qt::Key_Escape);
            ASSERT_TRUE(WaitForFocus(field, true));
            Key(field, Qt::Key_Return);
            EXPECT_TRUE(StillOpen(w));
            Key(field, Qt::Key_Escape);
            EXPECT_TRUE(Closed());
        });
        EXPECT_EQ(Rows(), before);
        EXPECT_TRUE(questions.isEmpty()) << questions.join(u'|').toStdString();
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
}

// The keyboard alone: Tab (or Shift+Tab) leaves the grid for the controls around it, so
// a row chosen with the arrow keys is marked by a button reached by Tab and Space.
TEST_F(EditorKeysLists, TabLeavesTheGridForItsButtons) {
    struct Case {
        const char* name;
        bool posted;
        Qt::Key key;
        std::function<QWidget*(ArticleListWindow*)> target;
        const char* rows;  // after Space on the target, "" when it is no button
    };
    const Case cases[] = {
        {"标记处理 by Tab", false, Qt::Key_Tab, [](ArticleListWindow* w) { return w->tb_act; },
         "t1,http://x/1,0,-1|t2,http://x/2,0,0|t3,http://x/3,0,-1|t4,http://x/4,-1,-1"},
        {"标记重发 by Tab", true, Qt::Key_Tab, [](ArticleListWindow* w) { return w->btn_post; },
         "t1,http://x/1,0,-1|t2,http://x/2,0,0|t3,http://x/3,0,0|t4,http://x/4,0,0"},
        {"the link edit by Shift+Tab", false, Qt::Key_Backtab, [](ArticleListWindow* w) { return w->Elink; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = Rows();
        Run(c.posted, [&](ArticleListWindow* w) {
            ClickCell(w, 0, 1);
            ASSERT_TRUE(WaitForFocus(w->D_list));
            QWidget* target = c.target(w);
            for (int i = 0; i < 30 && !target->hasFocus(); ++i) {
                Key(QApplication::focusWidget(), c.key);
                ASSERT_FALSE(CellEditorOpen(w));
            }
            ASSERT_TRUE(WaitForFocus(target)) << "Tab never left the grid for it";
            if (*c.rows) {
                Key(target, Qt::Key_Space);
                EXPECT_TRUE(StillOpen(w));
            }
            Key(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_TRUE(Closed());
        });
        EXPECT_EQ(Rows(), *c.rows ? QString::fromUtf8(c.rows) : before);
        mktest::ExecSql(QStringLiteral("update list set postflag=case when title='t4' then -1 else 0 end, "
                                       "actionflag=case when title in ('t1','t4') then -1 else 0 end"));
    }
}

// An Esc that closes an open list or calendar closes only that; the window stays.
TEST_F(EditorKeysLists, EscClosesOnlyAnOpenListOrCalendar) {
    struct Case {
        const char* name;
        bool posted;
        std::function<void(ArticleListWindow*)> open;
    };
    const Case cases[] = {
        {"plan list", false, [](ArticleListWindow* w) { Click(w->planlist); }},
        {"step code list", false, [](ArticleListWindow* w) { Click(w->errlist); }},
        {"calendar", true,
         [](ArticleListWindow* w) { Click(w->Timestart, QPoint(w->Timestart->width() - 6, w->Timestart->height() / 2)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.posted, [&](ArticleListWindow* w) {
            c.open(w);
            ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
            Key(QApplication::activePopupWidget(), Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
            EXPECT_TRUE(StillOpen(w));
            Click(w->Btn_ok);
            EXPECT_TRUE(Closed());
        });
    }
}

// The filters of the unposted window answer the keyboard as they answer the mouse: the
// arrow keys on a chooser or between the state buttons, Space on the sensitive box.
TEST_F(EditorKeysLists, FiltersFollowTheKeyboard) {
    Run(false, [&](ArticleListWindow* w) {
        EXPECT_EQ(Shown(w), (QStringList{"t3", "t2", "t1"}));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t3"));  // the edits show the current (first) row
        Click(w->planlist);
        if (QWidget* list = QApplication::activePopupWidget()) Key(list, Qt::Key_Escape);
        Key(w->planlist, Qt::Key_Down);  // 方案一
        EXPECT_EQ(Shown(w), (QStringList{"t2", "t1"}));
        Click(w->RB1);
        Key(w->RB1, Qt::Key_Right);  // 待处理
        EXPECT_TRUE(w->RB2->isChecked());
        EXPECT_EQ(Shown(w), QStringList{"t2"});
        EXPECT_FALSE(w->tb_noact->isEnabled());
        Key(w->RB2, Qt::Key_Right);  // 已处理
        EXPECT_EQ(Shown(w), QStringList{"t1"});
        EXPECT_FALSE(w->tb_act->isEnabled());
        EXPECT_TRUE(w->tb_noact->isEnabled());
        Key(w->RB3, Qt::Key_Left);
        Key(w->RB2, Qt::Key_Left);  // 全部
        EXPECT_EQ(Shown(w), (QStringList{"t2", "t1"}));
        Key(w->RB1, Qt::Key_Tab);
        ASSERT_TRUE(WaitForFocus(w->cb_mg));
        Key(w->cb_mg, Qt::Key_Space);  // sensitive only
        EXPECT_EQ(Shown(w), QStringList{"t2"});
        Click(w->errlist);
        if (QWidget* list = QApplication::activePopupWidget()) Key(list, Qt::Key_Escape);
        Key(w->errlist, Qt::Key_Down);  // "0 正常"
        EXPECT_EQ(Shown(w), QStringList());
        EXPECT_EQ(w->Etitle->text(), QString());  // no row: nothing to show or type into
        EXPECT_FALSE(w->Etitle->isEnabled());
        Key(w->errlist, Qt::Key_Down);  // "1 文章重复"
        Key(w->errlist, Qt::Key_Home);  // "全部"
        EXPECT_EQ(Shown(w), QStringList{"t2"});
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t2"));
        EXPECT_TRUE(w->Etitle->isEnabled());
        Click(w->Btn_ok);
        EXPECT_TRUE(Closed());
    });
}

// A title or link cell is edited from the keyboard: typing or F2 starts the editor,
// Enter ends the cell and writes it, Esc in an open cell drops only that cell's typing.
// The title edit above the grid writes when it is left, not on Enter; Esc in it puts
// back the stored text.
TEST_F(EditorKeysLists, CellsAndTheTitleEditFromTheKeyboard) {
    Run(false, [&](ArticleListWindow* w) {
        ClickCell(w, 0, 1);  // t3
        TypeInto(w->D_list, "new");
        EXPECT_TRUE(CellEditorOpen(w));
        Key(w->D_list, Qt::Key_Return);
        EXPECT_TRUE(StillOpen(w));
        EXPECT_FALSE(CellEditorOpen(w));
        EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/3'")), QStringLiteral("new"));

        Key(w->D_list, Qt::Key_Right);  // the link cell
        Key(w->D_list, Qt::Key_F2);
        EXPECT_TRUE(CellEditorOpen(w));
        TypeInto(w->D_list, "zz");
        Key(w->D_list, Qt::Key_Escape);  // only the cell
        EXPECT_TRUE(StillOpen(w));
        EXPECT_FALSE(CellEditorOpen(w));
        EXPECT_EQ(Scalar(QStringLiteral("select link from list where title='new'")), QStringLiteral("http://x/3"));

        ClickCell(w, 1, 1);  // t2, shown in the title edit
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t2"));
        Click(w->Etitle);
        w->Etitle->end(false);
        TypeInto(w->Etitle, "x");
        Key(w->Etitle, Qt::Key_Escape);  // puts back the stored title, the window stays
        EXPECT_TRUE(StillOpen(w));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t2"));
        Key(w->Etitle, Qt::Key_End);
        TypeInto(w->Etitle, "y");
        Key(w->Etitle, Qt::Key_Return);
        EXPECT_TRUE(StillOpen(w));
        EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/2'")), QStringLiteral("t2"));
        ClickCell(w, 2, 2);  // leaving the edit writes it to its own row
        EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/2'")), QStringLiteral("t2y"));
        EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/1'")), QStringLiteral("t1"));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t1"));
        Key(w->D_list, Qt::Key_Escape);
        EXPECT_TRUE(Closed());
    });
}

// The title and link edits above the grid show the current row's cells at every moment,
// and a leave writes only what was typed into an edit since it last showed the row. The
// orders a person meets: a cell edited in the grid, then the edit above it entered and
// left untouched (nothing written back), or the other edit typed and left (both kept);
// an edit typed, then the same cell edited in the grid (the grid edits the typed text).
TEST_F(EditorKeysLists, TheTitleAndLinkEditsFollowTheRowAndWriteOnlyWhatWasTyped) {
    enum class Order { GridThenEditUntouched, GridThenOtherEditTyped, EditThenGrid };
    struct Case {
        const char* name;
        int column;  // 1 title, 2 link
        Order order;
        const char* title;  // stored for row t2 at the end
        const char* link;
    };
    const Case cases[] = {
        {"title: grid edit, then the edit entered and left", 1, Order::GridThenEditUntouched, "t2X", "http://x/2"},
        {"link: grid edit, then the edit entered and left", 2, Order::GridThenEditUntouched, "t2", "http://x/2X"},
        {"title: grid edit, then the link edit typed", 1, Order::GridThenOtherEditTyped, "t2X", "http://x/2Y"},
        {"link: grid edit, then the title edit typed", 2, Order::GridThenOtherEditTyped, "t2Y", "http://x/2X"},
        {"title: edit typed, then a grid edit of it", 1, Order::EditThenGrid, "t2YX", "http://x/2"},
        {"link: edit typed, then a grid edit of it", 2, Order::EditThenGrid, "t2", "http://x/2YX"},
    };
    const QString t2 = Scalar(QStringLiteral("select id from list where title='t2'"));
    const auto stored = [&t2](const char* column) {
        return Scalar(QStringLiteral("select %1 from list where id=%2").arg(QLatin1String(column), t2));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mktest::ExecSql(QStringLiteral("update list set title='t2', link='http://x/2' where id=") + t2);
        BoxCounter boxes;
        Run(false, [&](ArticleListWindow* w) {
            QLineEdit* same = c.column == 1 ? w->Etitle : w->Elink;
            QLineEdit* other = c.column == 1 ? w->Elink : w->Etitle;
            const QString before = c.column == 1 ? QStringLiteral("t2") : QStringLiteral("http://x/2");
            const auto gridEdit = [&] {  // F2, End, X, Enter on row t2's cell
                ClickCell(w, 1, c.column);
                Key(w->D_list, Qt::Key_F2);
                ASSERT_TRUE(WaitFor([&] { return CellEditorOpen(w); }, 2000));
                Key(QApplication::focusWidget(), Qt::Key_End);
                TypeInto(w->D_list, "X");
                Key(QApplication::focusWidget(), Qt::Key_Return);
                ASSERT_TRUE(WaitFor([&] { return !CellEditorOpen(w); }, 2000));
            };
            const auto typeAtEnd = [&](QLineEdit* edit, const char* text) {
                Click(edit);
                ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }, 2000));
                Key(edit, Qt::Key_End);
                TypeInto(edit, text);
            };
            switch (c.order) {
            case Order::GridThenEditUntouched:
                gridEdit();
                EXPECT_EQ(same->text(), before + u'X');  // the edit shows the cell at once
                Click(same);
                ASSERT_TRUE(WaitFor([&] { return same->hasFocus(); }, 2000));
                ClickCell(w, 0, 1);  // leaves the edit: nothing was typed there
                break;
            case Order::GridThenOtherEditTyped:
                gridEdit();
                EXPECT_EQ(same->text(), before + u'X');
                typeAtEnd(other, "Y");
                ClickCell(w, 0, 1);
                break;
            case Order::EditThenGrid:
                ClickCell(w, 1, 1);
                typeAtEnd(same, "Y");
                gridEdit();  // the click into the grid wrote the edit first
                EXPECT_EQ(same->text(), before + QStringLiteral("YX"));
                ClickCell(w, 0, 1);
                break;
            }
            EXPECT_EQ(w->Etitle->text(), QStringLiteral("t3"));  // the edits follow the current row
            ClickCell(w, 1, 1);
            EXPECT_EQ(w->Etitle->text(), QString::fromUtf8(c.title));
            EXPECT_EQ(w->Elink->text(), QString::fromUtf8(c.link));
            Click(w->Btn_ok);
            EXPECT_TRUE(Closed());
        });
        EXPECT_EQ(stored("title"), QString::fromUtf8(c.title));
        EXPECT_EQ(stored("link"), QString::fromUtf8(c.link));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
}

// Each of the two edits from the keyboard and the mouse: Enter writes nothing and keeps the
// window; Esc puts back the stored text and keeps the window; a second Esc, with nothing
// typed, closes it; typed again and left by a click on the grid, it is written.
TEST_F(EditorKeysLists, TitleAndLinkEditsTakeEnterEscAndAClickAway) {
    struct Case {
        const char* name;
        int column;
        const char* stored;  // row t2 after the click away
    };
    for (const Case& c : {Case{"title", 1, "t2y"}, Case{"link", 2, "http://x/2y"}}) {
        SCOPED_TRACE(c.name);
        const QString before = Rows();
        Run(false, [&](ArticleListWindow* w) {
            QLineEdit* edit = c.column == 1 ? w->Etitle : w->Elink;
            const QString shown = edit->text();  // row t3
            ClickCell(w, 1, 1);  // t2
            const QString t2 = edit->text();
            Click(edit);
            ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }, 2000));
            Key(edit, Qt::Key_End);
            TypeInto(edit, "x");
            Key(edit, Qt::Key_Return);
            EXPECT_TRUE(StillOpen(w));
            EXPECT_EQ(Rows(), before);
            Key(edit, Qt::Key_Escape);
            EXPECT_TRUE(StillOpen(w));
            EXPECT_EQ(edit->text(), t2);
            EXPECT_TRUE(edit->hasFocus());
            Key(edit, Qt::Key_End);
            TypeInto(edit, "y");
            ClickCell(w, 0, c.column);  // leaves for the grid: written, then the edit shows t3
            EXPECT_EQ(edit->text(), shown);
            Click(edit);
            ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }, 2000));
            Key(edit, Qt::Key_Escape);  // nothing typed: closes
            EXPECT_TRUE(Closed());
        });
        EXPECT_EQ(Scalar(QStringLiteral("select %1 from list where title in ('t2', 't2y')")
                             .arg(c.column == 1 ? QStringLiteral("title") : QStringLiteral("link"))),
                  QString::fromUtf8(c.stored));
        mktest::ExecSql(QStringLiteral("update list set title='t2', link='http://x/2' where title in ('t2', 't2y')"));
        EXPECT_EQ(Rows(), before);
    }
}

// After every change of what the grid shows (a refresh that reads another program's
// write, a row command, a page move, a filter) the edits show the current row, and an
// edit entered and left untouched writes nothing back over what is stored.
TEST_F(EditorKeysLists, TheEditsShowTheCurrentRowAfterEveryChange) {
    for (int i = 0; i < 120; ++i)  // a second page of plan two: 123 unposted rows in all
        mktest::ExecSql(QStringLiteral("insert into list (planid, title, link, postflag, actionflag) "
                                       "values (%1, 'p%2', 'http://p/%2', 0, 0)")
                            .arg(p2)
                            .arg(i));
    Run(false, [&](ArticleListWindow* w) {
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("p119"));
        // Another program renames the first row; 刷新 shows it, and leaving the edit
        // untouched keeps it.
        mktest::ExecSql(QStringLiteral("update list set title='renamed', link='http://r/' where title='p119'"));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("p119"));
        Click(w->btn_refresh);
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("renamed"));
        EXPECT_EQ(w->Elink->text(), QStringLiteral("http://r/"));
        Click(w->Etitle);
        ASSERT_TRUE(WaitFor([&] { return w->Etitle->hasFocus(); }, 2000));
        Click(w->Elink);
        ASSERT_TRUE(WaitFor([&] { return w->Elink->hasFocus(); }, 2000));
        mktest::ExecSql(QStringLiteral("update list set title='again' where title='renamed'"));
        Click(w->btn_refresh);  // leaves the link edit untouched: nothing written
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("again"));
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from list where title='again' and link='http://r/'")),
                  QStringLiteral("1"));

        Click(w->btn_next);  // page two: t3, t2, t1 and the oldest p rows
        EXPECT_EQ(w->Etitle->text(), w->D_list->model()->index(0, 1).data().toString());
        EXPECT_NE(w->Etitle->text(), QStringLiteral("again"));
        Click(w->btn_first);
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("again"));

        ClickBox(w->RB2);  // 待处理: the processed t1 goes
        ClickCell(w, 0, 1);
        Click(w->tb_act);  // 标记处理 on the first row: it leaves the pending list
        EXPECT_EQ(w->Etitle->text(), w->D_list->model()->index(0, 1).data().toString());
        EXPECT_NE(w->Etitle->text(), QStringLiteral("again"));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("p118"));

        ClickBox(w->cb_mg);  // sensitive only: t2
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t2"));
        EXPECT_EQ(w->Elink->text(), QStringLiteral("http://x/2"));
        Click(w->Btn_ok);
        EXPECT_TRUE(Closed());
    });
    EXPECT_EQ(Scalar(QStringLiteral("select title || ',' || actionflag from list where link='http://r/'")),
              QStringLiteral("again,-1"));
}

// A title the database refuses keeps the edit: one box with the database's message, the
// focus and the typed text stay, and the click that left it does nothing; corrected,
// the next leave writes it. The close box writes what is still typed.
TEST_F(EditorKeysLists, ARefusedTitleKeepsTheEditAndTheClosingWritesTheTyping) {
    mktest::ExecSql(QStringLiteral("create trigger refuse before update of title on list when new.title like '%bad%' "
                                   "begin select raise(abort, 'refused'); end"));
    BoxCounter boxes;
    Run(false, [&](ArticleListWindow* w) {
        ClickCell(w, 1, 1);  // t2
        Click(w->Etitle);
        ASSERT_TRUE(WaitFor([&] { return w->Etitle->hasFocus(); }, 2000));
        Key(w->Etitle, Qt::Key_End);
        TypeInto(w->Etitle, "bad");
        ClickCell(w, 0, 1);  // refused: the current row stays t2
        ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 1; }, 5000));
        EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("refused"))) << boxes.texts.first().toStdString();
        ASSERT_TRUE(WaitFor([&] { return w->focusWidget() == w->Etitle; }, 2000));
        w->activateWindow();  // as a window manager does once the box has gone
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        ASSERT_TRUE(WaitFor([&] { return w->Etitle->hasFocus(); }, 2000));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t2bad"));
        EXPECT_EQ(w->D_list->currentIndex().row(), 1);
        for (int i = 0; i < 3; ++i) Key(w->Etitle, Qt::Key_Backspace);
        TypeInto(w->Etitle, "ok");
        ClickCell(w, 0, 1);
        EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/2'")), QStringLiteral("t2ok"));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t3"));
        Click(w->Elink);
        ASSERT_TRUE(WaitFor([&] { return w->Elink->hasFocus(); }, 2000));
        Key(w->Elink, Qt::Key_End);
        TypeInto(w->Elink, "z");
        w->close();  // the close box
        EXPECT_TRUE(Closed());
    });
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("select link from list where title='t3'")), QStringLiteral("http://x/3z"));
}

// A refused title, and in the same input the plan filter moves (a wheel turn over the
// chooser takes the focus and turns it) so that the row typed for leaves the page: the
// typing stays for its row and is written to it on the next leave. After that write the
// edits show the grid's current row again, and what is typed next goes to that row.
TEST_F(EditorKeysLists, AfterAWriteTheEditsShowTheCurrentRowWhateverMovedMeanwhile) {
    mktest::ExecSql(QStringLiteral("create trigger refuse before update of title on list when new.title like '%bad%' "
                                   "begin select raise(abort, 'refused'); end"));
    BoxCounter boxes;
    Run(false, [&](ArticleListWindow* w) {
        ClickCell(w, 0, 1);  // t3, of plan two
        ASSERT_EQ(w->Etitle->text(), QStringLiteral("t3"));
        Click(w->Etitle);
        ASSERT_TRUE(WaitFor([&] { return w->Etitle->hasFocus(); }, 2000));
        Key(w->Etitle, Qt::Key_End);
        TypeInto(w->Etitle, "bad");
        mktest::Wheel(w->planlist, -1);  // 方案一: t2 and t1
        ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 1; }, 5000));
        EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("refused"))) << boxes.texts.first().toStdString();
        ASSERT_EQ(Shown(w), (QStringList{"t2", "t1"})) << "the wheel turn did not move the filter";
        w->activateWindow();  // as a window manager does once the box has gone
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        ASSERT_TRUE(WaitFor([&] { return w->Etitle->hasFocus(); }, 2000));
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t3bad"));  // the typing kept for its row
        EXPECT_EQ(w->Elink->text(), QStringLiteral("http://x/2"));
        for (int i = 0; i < 3; ++i) Key(w->Etitle, Qt::Key_Backspace);
        TypeInto(w->Etitle, "ok");
        Click(w->Elink);  // a leave that does not move the current row
        ASSERT_TRUE(WaitFor([&] { return w->Elink->hasFocus(); }, 2000));
        EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/3'")), QStringLiteral("t3ok"));
        EXPECT_EQ(w->D_list->currentIndex().row(), 0);
        EXPECT_EQ(w->Etitle->text(), QStringLiteral("t2"));  // the current row again
        EXPECT_EQ(w->Elink->text(), QStringLiteral("http://x/2"));
        Click(w->Etitle);
        ASSERT_TRUE(WaitFor([&] { return w->Etitle->hasFocus(); }, 2000));
        Key(w->Etitle, Qt::Key_End);
        TypeInto(w->Etitle, "x");
        Click(w->Elink);
        Click(w->Btn_ok);
        EXPECT_TRUE(Closed());
    });
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/2'")), QStringLiteral("t2x"));
    EXPECT_EQ(Scalar(QStringLiteral("select title from list where link='http://x/3'")), QStringLiteral("t3ok"));
}

}  // namespace


namespace {

// 获取本机UserAgent stores the row at once with the captured agent and every edit of the
// row made so far (the restart limits wait for 确定), so the Esc that follows keeps them;
// a number the row refuses gives its box and focus, and nothing is written.
TEST_F(EditorKeysSettings, UserAgentCaptureStoresTheRowSoFar) {
    struct Case {
        const char* what;
        QLineEdit* Tfrm_base::*field;
        const char* typed;
        const char* row;      // the settings row after the Esc (the cases share the database)
        const char* message;  // the box, "" for none
    };
    const Case cases[] = {
        {"port out of range", &Tfrm_base::proxyport, "70000", "1|127.0.0.1|8080|30|2|0|Agent/1|sig",
         "端口必须是1到65535之间的数字"},
        {"interval typed", &Tfrm_base::delaytime, "45", "1|127.0.0.1|8080|45|2|0|BrowserAgent/9|sig", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList messages;
        Prompts().inform = [&](const QString& t) { messages << t; };
        Run([&](Tfrm_base* w) {
            QLineEdit* field = w->*c.field;
            Click(field);
            Key(w, Qt::Key_A, Qt::ControlModifier);
            TypeInto(w, c.typed);
            Click(w->Eaccerr);
            Key(w, Qt::Key_A, Qt::ControlModifier);
            TypeInto(w, "7");
            Click(w->btn_useragent);
            EXPECT_EQ(w->dbuserAgent->toPlainText(), QStringLiteral("BrowserAgent/9"));
            EXPECT_TRUE(w->isVisible());
            if (*c.message) {
                EXPECT_EQ(QApplication::focusWidget(), field);
                EXPECT_EQ(field->selectedText(), QLatin1String(c.typed));
            }
            Key(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
        });
        EXPECT_EQ(Row(), QLatin1String(c.row));
        EXPECT_EQ(messages.join(u'|'), QString::fromUtf8(c.message));
        EXPECT_EQ(RestartAfterFails, 0) << "the restart limit was taken without 确定";
        Prompts() = ConfigPrompts();
    }
}

}  // namespace
