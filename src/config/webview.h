#pragma once
// The login browser: the user logs in to a site in an embedded, off-the-record browser;
// its cookies go into the program's cookie jar, and "获取cookies" takes those that belong
// to the current page (host, path, secure flag, expiry; HTTP-only ones too) as the login
// or posting cookies of a rule. Only http and https pages are opened; pages that ask for
// a new window open in the same view. Cookie values are never written to the log.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineView;

namespace mk {

// The cookie text of an address as the login browser captures it ("a=1; b=2").
QString CapturedCookieText(const QUrl& url);

// True for the addresses the login browser opens.
bool IsBrowsableUrl(const QUrl& url);

class TFrm_webview : public QDialog {
    Q_OBJECT
public:
    // kind: "cj" (login cookies of a collection rule) or "post" (posting cookies).
    TFrm_webview(const QString& startUrl, const QString& kind, QWidget* parent = nullptr);
    ~TFrm_webview() override;

    QLineEdit* eurl = nullptr;
    QPushButton* btn_go = nullptr;
    QWebEngineView* web = nullptr;
    QWidget* SizePan = nullptr;
    QTextEdit* Cookieview = nullptr;
    QPushButton *Btn_get = nullptr, *btn_ok = nullptr, *Btn_cancel = nullptr;

    QString Kind() const { return kind_; }
    // Opens an address in the view (http and https only).
    void Go(const QString& address);
    // "获取cookies": shows the current page's cookies in the cookie panel.
    void CaptureCookies();
    // The (possibly edited) cookie text the OK button hands back.
    QString CookieText() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnLoadStarted();
    void OnLoadFinished();
    QWebEnginePage* SparePage();

    QString startUrl_;
    QString kind_;
    bool started_ = false;
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* spare_ = nullptr;
};

// Opens the login browser modally; true on OK with the cookie text in *cookies.
bool ShowLoginBrowser(QWidget* parent, const QString& startUrl, const QString& kind, QString* cookies);

}  // namespace mk
