// Link completion of link lists and page texts.
#include "net/links.h"

#include "net/urlutil.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/regex.h"

#include <QCoreApplication>
#include <QStringList>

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
    const Tregarray matches = RegexMatchAll(pattern, text, true);
    if (matches.empty()) return false;
    const QStringList keep = NonBlankLines(keepLines);
    for (const auto& row : matches) {
        if (row.size() < 2) continue;
        const QString& raw = row[1];
        const QString link = TrimW(raw);
        const std::string linkA = WideToGbk(link);
        bool leave = link.isEmpty() || HasUrlScheme(linkA) || IsLocalPath(linkA);
        for (qsizetype k = 0; !leave && k < keep.size(); ++k) leave = ContainsNoCaseW(link, keep[k]);
        if (!leave) {
            const std::string completed = CompleteLink(pageUrl, NormalizeUrl(linkA));
            if (!completed.empty()) {
                const QString& matched = row[0];
                QString replaced = matched;
                const qsizetype at = replaced.indexOf(raw);
                if (at >= 0) replaced.replace(at, raw.size(), GbkToWide(completed));
                if (replaced != matched) text.replace(matched, replaced, Qt::CaseSensitive);
            }
        }
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    return true;
}

}  // namespace mk
