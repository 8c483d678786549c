/*
 * Holds cookies in one mutex-guarded vector, each entry keyed by name, lower-case dot-stripped
 * domain and path and stamped with an insertion counter. Insert fills a missing domain and path
 * from the origin address, then replaces, appends or, for an already expired cookie, deletes.
 * CookiesFor filters entries by scheme, expiry, flags, domain and path under the lock and sorts
 * them; CookieHeaderFor joins that list. Expiry is judged against clock_ at each call, so expired
 * entries stay stored until replaced, removed or cleared.
 */
#include "platform/cookie_jar.h"

#include <QDateTime>
#include <algorithm>

namespace mk {

namespace {

// Only A to Z are folded, so non-ASCII letters keep their case.
QString LowerAscii(const QString& s) {
    QString out = s;
    for (auto& ch : out) {
        const char16_t u = ch.unicode();
        if (u >= u'A' && u <= u'Z') ch = QChar(char16_t(u + 32));
    }
    return out;
}

QString StripDot(const QString& domain) {
    QString d = LowerAscii(domain);
    while (d.startsWith(u'.')) d.remove(0, 1);
    return d;
}

// Default path of an address: its path up to (not including) the last "/", or "/".
QString DefaultPath(const QUrl& url) {
    const QString path = url.path();
    if (!path.startsWith(u'/')) return QStringLiteral("/");
    const qsizetype last = path.lastIndexOf(u'/');
    // A path with no "/" after the first ("/a") gets "/"; "/a/b" gets "/a".
    if (last <= 0) return QStringLiteral("/");
    return path.left(last);
}

}  // namespace

bool CookieDomainMatches(const QString& host, const QString& domain, bool hostOnly) {
    if (host.isEmpty() || domain.isEmpty()) return false;
    if (host == domain) return true;
    if (hostOnly) return false;
    return host.size() > domain.size() && host.endsWith(domain) &&
           host[host.size() - domain.size() - 1] == u'.';
}

bool CookiePathMatches(const QString& requestPath, const QString& cookiePath) {
    const QString req = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    const QString cp = cookiePath.isEmpty() ? QStringLiteral("/") : cookiePath;
    if (req == cp) return true;
    if (!req.startsWith(cp)) return false;
    // req is longer than cp here, so the index is in range. Cookie path "/docs" matches "/docs/a"
    // but not "/docsx"; "/docs/" matches "/docs/x".
    return cp.endsWith(u'/') || req[cp.size()] == u'/';
}

CookieJar::CookieJar() : clock_([] { return QDateTime::currentSecsSinceEpoch(); }) {}

CookieJar& CookieJar::Instance() {
    static CookieJar jar;
    return jar;
}

void CookieJar::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    // An empty function restores the wall clock, so clock_ is never empty when called.
    clock_ = clock ? std::move(clock) : Clock([] { return QDateTime::currentSecsSinceEpoch(); });
}

QString CookieJar::KeyDomain(const QNetworkCookie& c) { return StripDot(c.domain()); }

bool CookieJar::Expired(const QNetworkCookie& c, int64_t now) const {
    if (c.isSessionCookie()) return false;
    // An expiry equal to now already counts as expired.
    return c.expirationDate().toSecsSinceEpoch() <= now;
}

void CookieJar::Insert(const QNetworkCookie& cookieIn, const QUrl& originUrl) {
    QNetworkCookie cookie = cookieIn;
    // A cookie without a name is dropped.
    if (cookie.name().isEmpty()) return;
    bool hostOnly = false;
    if (cookie.domain().isEmpty()) {
        const QString host = LowerAscii(originUrl.host());
        if (host.isEmpty()) return;  // nowhere to send it
        cookie.setDomain(host);
        hostOnly = true;
    } else if (!cookie.domain().startsWith(u'.')) {
        // The browser's store marks domain cookies with a leading dot; a bare domain is the
        // host the cookie came from.
        hostOnly = true;
    }
    if (cookie.path().isEmpty()) cookie.setPath(DefaultPath(originUrl));

    std::lock_guard lock(mutex_);
    // Identity uses the stripped domain, so ".example.com" and "example.com" replace each other;
    // hostOnly is then taken from the newer one.
    const QString domain = KeyDomain(cookie);
    const auto same = [&](const Entry& e) {
        return e.cookie.name() == cookie.name() && e.domain == domain &&
               e.cookie.path() == cookie.path();
    };
    const auto it = std::find_if(entries_.begin(), entries_.end(), same);
    // An already expired cookie deletes its stored match and is not itself stored.
    if (Expired(cookie, clock_())) {
        if (it != entries_.end()) entries_.erase(it);
        return;
    }
    if (it != entries_.end()) {
        it->cookie = cookie;  // keeps its original order, as a replaced cookie does
        it->hostOnly = hostOnly;
        return;
    }
    // order only grows, so ties in the sort keep insertion order even after other entries are
    // erased.
    entries_.push_back(Entry{cookie, domain, hostOnly, nextOrder_++});
}

void CookieJar::Remove(const QNetworkCookie& cookie) {
    std::lock_guard lock(mutex_);
    const QString domain = KeyDomain(cookie);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      return e.cookie.name() == cookie.name() &&
                                             e.domain == domain &&
                                             (cookie.path().isEmpty() ||
                                              e.cookie.path() == cookie.path());
                                  }),
                   entries_.end());
}

void CookieJar::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

int CookieJar::Count() const {
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

QList<QNetworkCookie> CookieJar::CookiesFor(const QUrl& url, bool includeHttpOnly) const {
    QList<QNetworkCookie> out;
    if (!url.isValid()) return out;
    const QString scheme = LowerAscii(url.scheme());
    // Any other scheme, and an invalid address, gets no cookies.
    if (scheme != u"http" && scheme != u"https") return out;
    const QString host = LowerAscii(url.host());
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const bool secureChannel = scheme == u"https";

    std::lock_guard lock(mutex_);
    const int64_t now = clock_();
    std::vector<const Entry*> hits;
    for (const auto& e : entries_) {
        if (Expired(e.cookie, now)) continue;
        if (e.cookie.isSecure() && !secureChannel) continue;
        if (e.cookie.isHttpOnly() && !includeHttpOnly) continue;
        if (!CookieDomainMatches(host, e.domain, e.hostOnly)) continue;
        if (!CookiePathMatches(path, e.cookie.path())) continue;
        hits.push_back(&e);
    }
    // Example: for /a/b, a "/a" cookie stored after a "/" cookie still comes first; among equal
    // path lengths the older entry leads.
    std::stable_sort(hits.begin(), hits.end(), [](const Entry* a, const Entry* b) {
        if (a->cookie.path().size() != b->cookie.path().size())
            return a->cookie.path().size() > b->cookie.path().size();
        return a->order < b->order;
    });
    for (const Entry* e : hits) out.push_back(e->cookie);
    return out;
}

QByteArray CookieJar::CookieHeaderFor(const QUrl& url, bool includeHttpOnly) const {
    QByteArray header;
    for (const auto& c : CookiesFor(url, includeHttpOnly)) {
        if (!header.isEmpty()) header += "; ";
        // Names and values are written as stored, with no quoting or escaping.
        header += c.name();
        header += '=';
        header += c.value();
    }
    return header;
}

}  // namespace mk
