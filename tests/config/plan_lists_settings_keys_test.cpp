// The plan editor, the article list windows, the basic settings window and the lock
// password window driven as a person drives them: each is opened modally the way the
// main window's menu opens it, and mouse and key events go to its QWindow. What a key
// does is checked against the database: Enter presses only the buttons that take it,
// Esc closes as the window's 取消, an Esc that closes a drop-down or a cell editor does
// only that.
#include "common/settings.h"
#include "config/article_lists.h"
#include "config/base_settings.h"
#include "config/editor_db.h"
#include "config/plan_editor.h"
#include "config/ui_helpers.h"
#include "fixtures/env_guard.h"
#include "fixtures/test_db.h"
#include "storage/lock_password.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// ---------------------------------------------------------------- window-system input

QWindow* WindowOf(QWidget* w) { return w->window()->windowHandle(); }

void Click(QWidget* w, QPoint at = QPoint(-1, -1)) {
    ASSERT_TRUE(w);
    ASSERT_TRUE(WindowOf(w));
    if (at.x() < 0) at = w->rect().center();
    QTest::mouseClick(WindowOf(w), Qt::LeftButton, {}, w->mapTo(w->window(), at));
    QApplication::processEvents();
}

void TypeInto(QWidget* w, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(WindowOf(w), *c);
    QApplication::processEvents();
}

void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(WindowOf(w), key, mods);
    QApplication::processEvents();
}

bool WaitFor(const std::function<bool()>& cond, int ms = 10000) { return QTest::qWaitFor(cond, ms); }

// Runs `drive` once `open` runs its window modally; `drive` gets the modal window.
// Whatever drive leaves open is closed afterwards, so a failed check cannot hang the test.
void RunModal(const std::function<void()>& open, const std::function<void(QWidget*)>& drive) {
    bool finished = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            EXPECT_TRUE(modal) << "the window is not modal";
            if (modal) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
                EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
                drive(modal);
            }
            while (QWidget* m = QApplication::activeModalWidget()) m->hide();
        });
        open();
        finished = true;
    });
    ASSERT_TRUE(WaitFor([&] { return finished; }, 60000));
}

// True while `w` is still the window in front (a key that closes it makes it go).
bool StillOpen(QWidget* w) {
    QTest::qWait(50);
    return QApplication::activeModalWidget() == w && w->isVisible();
}

// Counts the message boxes that come up and answers each with Enter on its window.
class BoxCounter {
public:
    BoxCounter() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || seen_.contains(box)) return;
            seen_ << box;
            texts << box->text();
            if (texts.size() > 5) return timer_.stop();  // runaway: the test has failed already
            QTimer::singleShot(0, box, [box] {
                if (box) Key(box, Qt::Key_Return);
            });
        });
        timer_.start(20);
    }
    QStringList texts;

private:
    QTimer timer_;
    QList<QPointer<QMessageBox>> seen_;
};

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
        RunModal([this] { ShowBaseSettings(nullptr, ini, db.file("MK")); },
                 [&](QWidget* modal) {
                     auto* w = qobject_cast<Tfrm_base*>(modal);
                     ASSERT_TRUE(w) << "the modal window is not the basic settings window";
                     drive(w);
                 });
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
        {"retries", [](Tfrm_base* w) { return w->trymax; }, "3", "23"},
        {"restart after fails", [](Tfrm_base* w) { return w->Eaccerr; }, "7", "07"},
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
            ASSERT_TRUE(field->hasFocus());
            TypeInto(field, c.typed);
            Key(field, Qt::Key_Return);
            EXPECT_TRUE(StillOpen(w));
            EXPECT_TRUE(field->hasFocus());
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

// The proxy kind chosen from the keyboard enables and disables the four proxy fields; an
// Esc that closes the open list closes only the list; the choice reaches the row by 确定.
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
        EXPECT_TRUE(w->proxyport->hasFocus());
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
        RunModal([] { ShowLockSettings(nullptr); },
                 [&](QWidget* modal) {
                     auto* w = qobject_cast<Tfrm_lockreg*>(modal);
                     ASSERT_TRUE(w) << "the modal window is not the lock password window";
                     drive(w);
                 });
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
             ASSERT_TRUE(w->btn_reg->hasFocus());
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
             ASSERT_TRUE(w->btn_close->hasFocus());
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
            EXPECT_TRUE(w->Epwd1->hasFocus());
            TypeInto(w->Epwd1, c.first);
            // A Chinese character typed through an input method is dropped too.
            QTest::sendKeyEvent(QTest::Click, WindowOf(w), Qt::Key_unknown, QStringLiteral("中"), {});
            Key(w->Epwd1, Qt::Key_Tab);
            ASSERT_TRUE(w->Epwd2->hasFocus());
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
