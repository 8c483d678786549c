// Building and reading the updater's command line.
#include "updater/cmdline.h"

#include "platform/text.h"

namespace mk {

// Example: a"b becomes "a""b".
QString QuoteItem(const QString& item) {
    QString s = item;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString QuotedCommandLine(const QStringList& items) {
    QStringList quoted;
    quoted.reserve(items.size());
    for (const QString& item : items) quoted << QuoteItem(item);
    return quoted.join(QLatin1Char(' '));
}

// Reading stops at the first lone quote, and anything after it is dropped; without a closing
// quote, the rest of the text is taken. "a""b" x gives a"b.
QString ExtractQuotedStr(const QString& text) {
    if (!text.startsWith(QLatin1Char('"'))) return TrimW(text);
    QString out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        out += text[i];
    }
    return out;
}

// Every character up to U+0020, control characters included, separates items.
QStringList SplitQuotedItems(const QString& text) {
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i].unicode() <= 0x20) ++i;
        if (i >= n) break;
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Text glued to the closing quote belongs to the same item.
            while (i < n && text[i].unicode() > 0x20) item += text[i++];
        } else {
            while (i < n && text[i].unicode() > 0x20) item += text[i++];
        }
        items << item;
    }
    return items;
}

QStringList UpdaterArguments(int mode, int64_t pid, const QStringList& ownCommandLine, const QString& edition,
                             const QString& extraParam) {
    // An empty extraParam still takes its own empty fifth argument.
    return {QString::number(mode), QString::number(pid), QuotedCommandLine(ownCommandLine), edition, extraParam};
}

UpdaterCommand ParseUpdaterCommand(const QStringList& argv) {
    UpdaterCommand c;
    // argv[0] is the updater's own path, so fewer than five entries leave every default in place
    // (mode 3, pid 0).
    if (argv.size() <= 4) return c;
    bool ok = false;
    c.mode = argv[1].trimmed().toInt(&ok);
    // An unreadable mode becomes -1, which differs from the default 3.
    if (!ok) c.mode = -1;
    c.pid = argv[2].trimmed().toLongLong(&ok);
    if (!ok || c.pid < 0) c.pid = 0;
    c.mainPath = ExtractQuotedStr(argv[3]);
    c.edition = argv[4];
    // Only exactly six entries carry the extra parameter, stored with a leading blank.
    if (argv.size() == 6) c.mainParams = QLatin1Char(' ') + argv[5];
    return c;
}

}  // namespace mk
