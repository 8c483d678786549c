// Login browser on an off-the-record QtWebEngine profile, feeding the cookie jar.
#include "config/webview.h"

#include "platform/cookie_jar.h"
#include "platform/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace mk {

namespace {

// The page of the view: only http and https pages; new windows come back to the view.
class BrowserPage : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, std::function<QWebEnginePage*()> spare, QObject* parent)
        : QWebEnginePage(profile, parent), spare_(std::move(spare)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return !isMainFrame || IsBrowsableUrl(url);
    }
    // Each new-window request gets the dialog's spare page, and the same page is reused until the
    // next load finishes in the view.
    QWebEnginePage* createWindow(WebWindowType) override { return spare_(); }

private:
    std::function<QWebEnginePage*()> spare_;
};

// A hidden page handed out as a "new window": its first navigation is cancelled and the
// address opened in the view instead.
class SparePageImpl : public QWebEnginePage {
public:
    SparePageImpl(QWebEngineProfile* profile, std::function<void(const QUrl&)> open, QObject* parent)
        : QWebEnginePage(profile, parent), open_(std::move(open)) {}

protected:
    // Every navigation of this page is refused, so it never shows anything; valid addresses other
    // than about: ones are passed on to open_, which loads them in the view.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (url.isValid() && !url.isEmpty() && url.scheme() != u"about") open_(url);
        return false;
    }

private:
    std::function<void(const QUrl&)> open_;
};

}  // namespace

bool IsBrowsableUrl(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return url.isValid() && (s == u"http" || s == u"https");
}

QString CapturedCookieText(const QUrl& url) {
    // The jar is filled by the cookie-store signals connected in the dialog's constructor, so this
    // returns what the whole browsing session has set for the address.
    return QString::fromUtf8(CookieJar::Instance().CookieHeaderFor(url, true));
}

TFrm_webview::TFrm_webview(const QString& startUrl, const QString& kind, QWidget* parent)
    : QDialog(parent), startUrl_(startUrl), kind_(kind.toLower()) {
    setWindowTitle(QStringLiteral("网站浏览窗"));
    setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    // The profile has the dialog as its parent, but the destructor deletes it explicitly, after
    // the pages that use it.
    profile_ = new QWebEngineProfile(this);  // no storage name: off the record
    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) {
        // Under the cookie's own domain; one without a domain has no safe owner and is left out.
        CookieJar::Instance().Insert(c, QUrl());
    });
    // Deletions are mirrored, so the jar does not keep cookies that a site has removed.
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [](const QNetworkCookie& c) { CookieJar::Instance().Remove(c); });

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("网址："), this));
    eurl = new QLineEdit(this);
    top->addWidget(eurl, 1);
    btn_go = new QPushButton(QStringLiteral("转到"), this);
    // With no auto-default button on the dialog, Enter in the address field only runs Go and never
    // accepts or rejects the dialog.
    btn_go->setAutoDefault(false);
    top->addWidget(btn_go);
    root->addLayout(top);

    web = new QWebEngineView(this);
    // The page is a child of the view, so deleting the view deletes the page.
    auto* page = new BrowserPage(profile_, [this] { return SparePage(); }, web);
    // Without this, window.open would never reach createWindow and the spare page.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    web->setPage(page);
    root->addWidget(web, 1);

    SizePan = new QWidget(this);
    auto* sl = new QVBoxLayout(SizePan);
    sl->setContentsMargins(0, 0, 0, 0);
    Cookieview = new QTextEdit(SizePan);
    Cookieview->setAcceptRichText(false);
    Cookieview->setFixedHeight(90);
    sl->addWidget(Cookieview);
    // The cookie panel stays hidden until the first capture.
    SizePan->hide();
    root->addWidget(SizePan);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("请在登录网站时选择自动登录或最长的登录有效期"), this));
    bottom->addStretch(1);
    Btn_get = new QPushButton(QStringLiteral("获取cookies"), this);
    btn_ok = new QPushButton(QStringLiteral("确定"), this);
    Btn_cancel = new QPushButton(QStringLiteral("取消"), this);
    for (QPushButton* b : {Btn_get, btn_ok, Btn_cancel}) {
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    // Capturing is possible only after a load has finished (see OnLoadFinished).
    Btn_get->setEnabled(false);
    root->addLayout(bottom);

    connect(btn_go, &QPushButton::clicked, this, [this] { Go(eurl->text()); });
    connect(eurl, &QLineEdit::returnPressed, this, [this] { Go(eurl->text()); });
    connect(web, &QWebEngineView::loadStarted, this, &TFrm_webview::OnLoadStarted);
    connect(web, &QWebEngineView::loadFinished, this, &TFrm_webview::OnLoadFinished);
    // The field follows the view, so it shows redirected addresses and links followed inside the
    // page.
    connect(web, &QWebEngineView::urlChanged, this, [this](const QUrl& u) { eurl->setText(u.toString()); });
    connect(Btn_get, &QPushButton::clicked, this, &TFrm_webview::CaptureCookies);
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(900, 640);
}

TFrm_webview::~TFrm_webview() {
    // Pages go before their profile.
    delete spare_;
    // The spare page is also a child of the view; nulling the pointer keeps a later use of it from
    // touching a deleted page.
    spare_ = nullptr;
    delete web;
    web = nullptr;
    delete profile_;
}

void TFrm_webview::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The start address is loaded only on the first show, so hiding and showing the dialog again
    // does not reload it; a blank start address leaves the view empty.
    if (started_) return;
    started_ = true;
    eurl->setText(startUrl_);
    if (!TrimW(startUrl_).isEmpty()) Go(startUrl_);
}

void TFrm_webview::Go(const QString& address) {
    const QUrl u = QUrl::fromUserInput(TrimW(address));
    if (!IsBrowsableUrl(u)) return;
    web->load(u);
}

QWebEnginePage* TFrm_webview::SparePage() {
    if (!spare_)
        spare_ = new SparePageImpl(profile_, [this](const QUrl& u) {
            // The queued call runs Go after acceptNavigationRequest has returned, rather than from
            // inside the page's callback; Go checks the scheme again.
            QMetaObject::invokeMethod(this, [this, u] { Go(u.toString()); }, Qt::QueuedConnection);
        }, web);
    return spare_;
}

void TFrm_webview::OnLoadStarted() {
    // Clearing the text here means a capture always belongs to a page that has finished loading.
    Cookieview->clear();
    Btn_get->setEnabled(false);
}

void TFrm_webview::OnLoadFinished() {
    if (spare_) {
        // After every finished load, whether or not it succeeded, the spare page is dropped, so
        // the next new-window request gets a fresh page; deleteLater is used because the page may
        // still be busy.
        spare_->deleteLater();
        spare_ = nullptr;
    }
    Btn_get->setEnabled(true);
}

void TFrm_webview::CaptureCookies() {
    SizePan->show();
    Cookieview->setPlainText(CapturedCookieText(web->url()));
}

QString TFrm_webview::CookieText() const { return Cookieview->toPlainText(); }

bool ShowLoginBrowser(QWidget* parent, const QString& startUrl, const QString& kind, QString* cookies) {
    TFrm_webview w(startUrl, kind, parent);
    // The dialog lives on the stack, and cookies must not be null; on Cancel or close, *cookies is
    // left untouched.
    if (w.exec() != QDialog::Accepted) return false;
    *cookies = w.CookieText();
    return true;
}

}  // namespace mk
