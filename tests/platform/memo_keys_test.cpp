// The memo Tab rule, installed once in the application as the program bodies install it
// (the test main does), reaches every window with nothing set by the window: memos made
// before the window shows and memos added to a window already shown, plain and rich text
// memos alike.
#include "platform/memo_keys.h"

#include "fixtures/memo_keys.h"
#include "fixtures/window_input.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(MemoKeys, TabMovesOnInEveryMemoOfAPlainWindow) {
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget* parent)> make;
        bool addedAfterShow;
    };
    const auto plain = [](QWidget* p) -> QWidget* { return new QPlainTextEdit(QStringLiteral("t"), p); };
    const auto rich = [](QWidget* p) -> QWidget* {
        auto* e = new QTextEdit(p);
        e->setAcceptRichText(false);
        e->setPlainText(QStringLiteral("t"));
        return e;
    };
    const Case cases[] = {
        {"plain memo", plain, false},
        {"rich text memo", rich, false},
        {"plain memo added to a shown window", plain, true},
        {"rich text memo added to a shown window", rich, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLineEdit(&window));
        if (!c.addedAfterShow) layout->addWidget(c.make(&window));
        layout->addWidget(new QLineEdit(&window));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.addedAfterShow) {
            QWidget* memo = c.make(&window);
            layout->insertWidget(1, memo);
            memo->show();
        }
        int checked = 0;
        EXPECT_TRUE(mktest::ExpectNoMemoTakesTab(&window, &checked).isEmpty());
        EXPECT_EQ(checked, 1);
    }
}

}  // namespace
