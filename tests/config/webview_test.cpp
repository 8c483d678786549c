// Login browser on two local hosts: only the current page's cookies are captured
// (host, path, secure flag; HTTP-only ones too), and a page that asks for a new
// window stays in the view.
#include "config/webview.h"
#include "fixtures/http_server.h"
#include "platform/cookie_jar.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace mk;

namespace {

// Waits (pumping events) until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& cond, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A one-route HTTP server on 127.0.0.2 on the GUI thread: every request gets a small
// page that sets a cookie.
class SecondHost {
public:
    SecondHost() {
        ok = server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: other=9; Path=/\r\n"
                             "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.2:%1/c.html").arg(server.serverPort()); }
    QTcpServer server;
    bool ok = false;
};

TEST(LoginBrowser, CapturesOnlyTheCurrentPagesCookiesAndKeepsNewWindowsInTheView) {
    CookieJar::Instance().Clear();
    SecondHost second;
    ASSERT_TRUE(second.ok);
    mktest::HttpServer server;
    server.route("/login")
        .header("Content-Type", "text/html")
        .header("Set-Cookie", "plain=1; Path=/")
        .header("Set-Cookie", "hidden=2; Path=/; HttpOnly")
        .header("Set-Cookie", "elsewhere=4; Path=/other")
        .body("<html><body><a id=\"n\" href=\"/second\" target=\"_blank\">next</a></body></html>");
    server.route("/second")
        .header("Content-Type", "text/html")
        .header("Set-Cookie", "after=5; Path=/")
        .body("<html><body>second</body></html>");

    // The user visits the other host first, then the login page.
    TFrm_webview w(second.url(), QStringLiteral("cj"));
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.Btn_get->isEnabled() && w.web->url().host() == u"127.0.0.2"; }));
    w.Go(QString::fromStdString(server.url("/login")));
    ASSERT_TRUE(WaitFor([&] { return w.Btn_get->isEnabled() && w.web->url().path() == u"/login"; }));
    ASSERT_TRUE(WaitFor([&] { return CookieJar::Instance().Count() >= 4; })) << CookieJar::Instance().Count();
    w.CaptureCookies();
    const QString captured = w.CookieText();
    EXPECT_TRUE(captured.contains(QStringLiteral("plain=1"))) << captured.toStdString();
    EXPECT_TRUE(captured.contains(QStringLiteral("hidden=2"))) << captured.toStdString();
    EXPECT_FALSE(captured.contains(QStringLiteral("elsewhere"))) << captured.toStdString();
    EXPECT_FALSE(captured.contains(QStringLiteral("other=9"))) << captured.toStdString();
    EXPECT_TRUE(w.SizePan->isVisible());

    // The link opens a new window: the page comes into this view.
    w.web->page()->runJavaScript(QStringLiteral("document.getElementById('n').click();"));
    ASSERT_TRUE(WaitFor([&] { return w.web->url().path() == u"/second" && w.Btn_get->isEnabled(); }));
    w.CaptureCookies();
    EXPECT_TRUE(w.CookieText().contains(QStringLiteral("after=5")));
    EXPECT_TRUE(w.CookieText().contains(QStringLiteral("plain=1")));

    // Only http and https pages are opened.
    w.Go(QStringLiteral("file:///etc/hostname"));
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(w.web->url().path(), QStringLiteral("/second"));
    EXPECT_FALSE(IsBrowsableUrl(QUrl(QStringLiteral("javascript:alert(1)"))));
    CookieJar::Instance().Clear();
}

}  // namespace
