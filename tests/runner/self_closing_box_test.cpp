// The self-closing message box and the hint markup.
#include "runner/hint_window.h"
#include "runner/self_closing_box.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mk;

TEST(SelfClosingBox, ClosesAfterTheTimeoutAndCountsDownInItsCaption) {
    for (bool countdown : {true, false}) {
        QMessageBox box(QMessageBox::Information, "标题", "软件配置窗口已经锁定", QMessageBox::Ok);
        QStringList captions;
        // Polls the caption every 20 ms and keeps each distinct title, so a countdown shows up as
        // a sequence such as "标题  2" then "标题  1".
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (captions.isEmpty() || captions.last() != box.windowTitle()) captions << box.windowTitle();
        });
        watch.start(20);
        // The arming comes before the box exists; exec then opens the box and the armed timer
        // closes it after about 1200 ms, which is why the elapsed time must land between 1000 and
        // 8000 ms.
        ArmSelfClosingBox(1200, countdown);
        QElapsedTimer t;
        t.start();
        // If the timer never fires, closing with -1 at 10 s ends exec, and the below-8000 ms check
        // then fails.
        QTimer::singleShot(10000, &box, [&] { box.done(-1); });  // guard against a hang
        box.exec();
        const qint64 ms = t.elapsed();
        watch.stop();
        EXPECT_GE(ms, 1000) << countdown;
        EXPECT_LT(ms, 8000) << countdown;
        if (countdown)
            EXPECT_TRUE(captions.contains("标题  2") && captions.contains("标题  1")) << captions.join("|").toStdString();
        else
            EXPECT_FALSE(captions.join("|").contains("  ")) << captions.join("|").toStdString();
        EXPECT_EQ(box.windowTitle(), "标题") << "the caption is given back";
    }
}

TEST(SelfClosingBox, LetsTheBoxAloneWhenAnotherModalWindowCoversIt) {
    QMessageBox box(QMessageBox::Information, "标题", "x", QMessageBox::Ok);
    bool stillOpenAfterTimeout = false;
    // A modal child covers the box from 300 ms to 1200 ms, spanning the 800 ms timeout, so the box
    // must still be visible when the cover closes.
    QTimer::singleShot(300, &box, [&] {
        QDialog cover(&box);
        cover.setModal(true);
        QTimer::singleShot(900, &cover, [&] {
            stillOpenAfterTimeout = box.isVisible();
            cover.accept();
        });
        cover.exec();
        // Closing with 7 tells the test's close apart from the timer's.
        QTimer::singleShot(300, &box, [&] { box.done(7); });
    });
    ArmSelfClosingBox(800, true);
    const int rc = box.exec();
    EXPECT_TRUE(stillOpenAfterTimeout);
    EXPECT_EQ(rc, 7) << "closed by the test, not by the timer";
    EXPECT_EQ(box.windowTitle(), "标题");
}

TEST(SelfClosingBox, NoNewWindowMeansNothingHappens) {
    // With no box opened, the arming lapses at its first tick during these 400 ms, so the later
    // box stays open until the test closes it at 600 ms.
    ArmSelfClosingBox(200, true);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QMessageBox box(QMessageBox::Information, "标题", "x", QMessageBox::Ok);
    QTimer::singleShot(600, &box, [&] { box.done(3); });
    EXPECT_EQ(box.exec(), 3) << "the arming was used up at its first tick";
}

TEST(HintWindow, AmpersandsAndMarkupStayPlainOnTheirLines) {
    // & and angle brackets become entities and \r becomes <br>.
    EXPECT_EQ(TMkHintWindow::HintMarkup("A&B <b>x</b>\r第二行"),
              "<p style='white-space:pre'>A&amp;B &lt;b&gt;x&lt;/b&gt;<br>第二行</p>");
}
