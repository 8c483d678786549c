#pragma once
// Cookie store of the embedded browser. The login browser feeds it from its profile's
// cookie store (cookie added / removed); the network layer reads the cookies that belong
// to an address by host, path, secure flag and expiry.
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace mk {

class CookieJar {
public:
    // Seconds since the epoch; replaceable for tests.
    using Clock = std::function<int64_t()>;

    CookieJar();

    // The process-wide jar.
    static CookieJar& Instance();

    void SetClock(Clock clock);

    // Adds or replaces (same name, domain and path) a cookie. A cookie without a domain is
    // a host-only cookie of originUrl's host; without a path it takes the default path of
    // originUrl. A cookie whose expiry is already past removes the stored one.
    void Insert(const QNetworkCookie& cookie, const QUrl& originUrl = QUrl());
    // Removes the cookie with the same name, domain and path.
    void Remove(const QNetworkCookie& cookie);
    void Clear();

    // Cookies to send to the address: host and path match, secure cookies only over https,
    // expired ones skipped; longer paths first, then in the order they were stored.
    QList<QNetworkCookie> CookiesFor(const QUrl& url, bool includeHttpOnly) const;
    // The same as "name=value; name2=value2" (empty when there is none).
    QByteArray CookieHeaderFor(const QUrl& url, bool includeHttpOnly) const;

    int Count() const;

private:
    struct Entry {
        QNetworkCookie cookie;
        QString domain;   // lower case, no leading dot
        bool hostOnly = false;
        uint64_t order = 0;
    };
    bool Expired(const QNetworkCookie& c, int64_t now) const;
    static QString KeyDomain(const QNetworkCookie& c);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t nextOrder_ = 0;
    Clock clock_;
};

// Host matching of a cookie domain: the same host, or (for a domain cookie) a host that
// ends with "." + domain. Both ASCII lower case, no leading dot.
bool CookieDomainMatches(const QString& host, const QString& domain, bool hostOnly);
// Path matching: the same path, or a longer path that continues the cookie path at a "/".
bool CookiePathMatches(const QString& requestPath, const QString& cookiePath);

}  // namespace mk
