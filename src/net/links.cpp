// Link completion of link lists and page texts.
#include "net/links.h"

#include "net/urlutil.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/regex.h"

#include <QCoreApplication>
#include <QStringList>

#include <vector>

namespace mk {

namespace {

QStringList NonBlankLines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\r' || text[i] == u'\n') {
            const QString line = TrimW(text.mid(start, i - start));
            if (!line.isEmpty()) lines << line;
            start = i + 1;
        }
    }
    return lines;
}

// Index after count code points of text from pos (a surrogate pair is one), at most its end.
qsizetype AdvanceCodePoints(QStringView text, qsizetype pos, qsizetype count) {
    for (; count > 0 && pos < text.size(); --count) {
        const bool pair = text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate();
        pos += pair ? 2 : 1;
    }
    return pos;
}

}  // namespace

bool AbsolutizeLinkList(std::string_view pageUrl, std::string& list) {
    if (TrimA(pageUrl).empty() || TrimA(list).empty()) return false;
    if (UrlSiteRoot(pageUrl).empty()) return false;
    std::string joined;
    const std::string_view all(list);
    size_t start = 0;
    for (bool first = true;; first = false) {
        size_t end = start;
        while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
        const std::string line = TrimA(all.substr(start, end - start));
        if (!first) joined += "\r\n";
        if (!line.empty()) joined += CompleteLink(pageUrl, line);
        if (end == all.size()) break;
        start = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
    }
    joined = TrimA(joined);
    std::string out;
    out.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '\r' && i + 1 < joined.size() && joined[i + 1] == '\n') {
            out += "#-0-#";
            ++i;
        } else if (joined[i] == '\r' || joined[i] == '\n') {
            out += "#-0-#";
        } else {
            out += joined[i];
        }
    }
    list = out;
    return true;
}

bool AbsolutizeLinkList(std::string_view pageUrl, QString& list) {
    std::string bytes = WideToGbk(list);
    if (!AbsolutizeLinkList(pageUrl, bytes)) return false;
    list = GbkToWide(bytes);
    return true;
}

bool AbsolutizeHtmlLinks(std::string_view pageUrl, QString& text, QStringView urlAttrs,
                         QStringView keepLines) {
    if (urlAttrs.isEmpty() || TrimA(pageUrl).empty() || IsBlankW(text)) return false;
    if (UrlSiteRoot(pageUrl).empty()) return false;
    const QString pattern = QStringLiteral("(?:") + urlAttrs.toString() +
                            QStringLiteral(R"()\s*=\s*["']?([^>"']+)(?:"|'| |/>|>)?)");
    // Each match is rewritten where it stands, in one pass: a completed link is never
    // searched again, so a page address that holds attribute text cannot make the page
    // grow with every link.
    TRegexWalk walk;
    if (!RegexWalkMatches(pattern, text, walk) || walk.matches.empty()) return false;

    // The walk sees the text in the system code page, where a character it cannot hold is
    // one "?". Map its pieces back onto the text, so such characters outside the links
    // stay as they are.
    std::vector<QStringView> original;  // between 0, match 0, between 1, ..., between last
    original.reserve(walk.matches.size() * 2 + 1);
    bool mapped = true;
    qsizetype pos = 0;
    auto take = [&](const QString& piece) {
        const qsizetype end = AdvanceCodePoints(text, pos, piece.size());
        const QStringView seg = QStringView(text).mid(pos, end - pos);
        if (mapped && GbkToWide(WideToGbk(seg)) != piece) mapped = false;
        original.push_back(seg);
        pos = end;
    };
    for (size_t m = 0; m < walk.matches.size(); ++m) {
        take(walk.between[qsizetype(m)]);
        take(walk.matches[m][0]);
    }
    take(walk.between.last());
    mapped = mapped && pos == text.size();

    const QStringList keep = NonBlankLines(keepLines);
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (size_t m = 0; m < walk.matches.size(); ++m) {
        if (mapped) out += original[2 * m];
        else out += walk.between[qsizetype(m)];
        const QString& matched = walk.matches[m][0];
        const QString& raw = walk.matches[m][1];
        const QString link = TrimW(raw);
        const std::string linkA = WideToGbk(link);
        bool leave = link.isEmpty() || HasUrlScheme(linkA) || IsLocalPath(linkA);
        for (qsizetype k = 0; !leave && k < keep.size(); ++k) leave = ContainsNoCaseW(link, keep[k]);
        qsizetype at = -1;
        std::string completed;
        if (!leave) {
            completed = CompleteLink(pageUrl, NormalizeUrl(linkA));
            if (!completed.empty()) at = matched.indexOf(raw);
        }
        if (at >= 0) {
            QString replaced = matched;
            replaced.replace(at, raw.size(), GbkToWide(completed));
            out += replaced;
        } else {
            out += mapped ? original[2 * m + 1] : QStringView(matched);
        }
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    out += mapped ? original.back() : QStringView(walk.between.last());
    text = std::move(out);
    return true;
}

}  // namespace mk
