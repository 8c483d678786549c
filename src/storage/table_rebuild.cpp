// Table rebuilds for column changes SQLite cannot make with ALTER TABLE, and the small
// reader of CREATE TABLE texts they need.
#include "storage/table_rebuild.h"

#include "common/settings.h"
#include "platform/text.h"

#include <QSqlError>
#include <algorithm>
#include <QSqlQuery>
#include <QVariant>

namespace mk {

namespace {

// Tokens of a definition item: words, quoted names or strings, parenthesised groups and
// single punctuation characters, each with its span in the item.
struct Token {
    // Span of the token in the item, end exclusive, so that WithoutUnique can cut a run of tokens
    // straight out of the original text.
    qsizetype start;
    qsizetype end;
    QString text;
    bool word;  // a bare word (not quoted, not a group)
};

// Returns the index just past the closing quote, or s.size() when the quote never closes. For ', "
// and ` a doubled closing character is part of the text: in 'it''s' from i=0, j=3 sees the quote
// at 4 and skips it, and the quote at 6 gives 7. A '[' name ends at the first ']', with no
// doubling.
qsizetype SkipQuoted(const QString& s, qsizetype i) {
    const QChar open = s[i];
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    for (qsizetype j = i + 1; j < s.size(); ++j) {
        if (s[j] != close) continue;
        if (close != QLatin1Char(']') && j + 1 < s.size() && s[j + 1] == close) {
            ++j;  // doubled quote inside
            continue;
        }
        return j + 1;
    }
    return s.size();
}

bool IsQuote(QChar c) {
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[');
}

// End of the parenthesised group opening at i.
qsizetype SkipGroup(const QString& s, qsizetype i) {
    // Counts parentheses from i and returns just past the ')' that brings the depth back to zero.
    // Quoted parts are skipped whole, so a bracket inside a string or name never counts. An
    // unbalanced group gives s.size().
    int depth = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (IsQuote(c)) {
            i = SkipQuoted(s, i);
            continue;
        }
        if (c == QLatin1Char('(')) ++depth;
        if (c == QLatin1Char(')') && --depth == 0) return i + 1;
        ++i;
    }
    return s.size();
}

QList<Token> Tokens(const QString& s) {
    QList<Token> out;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        // Spaces, tabs, newlines and other characters up to 0x20 only separate tokens and are
        // dropped.
        if (c.unicode() <= 0x20) {
            ++i;
            continue;
        }
        qsizetype e;
        bool word = false;
        if (IsQuote(c)) {
            e = SkipQuoted(s, i);
        } else if (c == QLatin1Char('(')) {
            e = SkipGroup(s, i);
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() >= 0x80) {
            e = i;
            while (e < s.size() && (s[e].isLetterOrNumber() || s[e] == QLatin1Char('_') || s[e] == QLatin1Char('$') ||
                                    s[e].unicode() >= 0x80))
                ++e;
            word = true;
        } else {
            // Any other character, such as ',' or '-', is a token of its own.
            e = i + 1;
        }
        out.append({i, e, s.mid(i, e - i), word});
        i = e;
    }
    return out;
}

QString Unquote(const QString& name) {
    // Takes the last character to be the closing quote and drops both ends. Doubled quotes inside
    // become single, except in [...] names: "a""b" gives a"b.
    if (name.size() >= 2 && IsQuote(name[0])) {
        const QChar close = name[0] == QLatin1Char('[') ? QLatin1Char(']') : name[0];
        QString inner = name.mid(1, name.size() - 2);
        if (close != QLatin1Char(']')) inner.replace(QString(2, close), QString(close));
        return inner;
    }
    return name;
}

// Only bare words match, so a column quoted as "unique" is never taken for the keyword.
bool WordIs(const Token& t, const char* w) { return t.word && EqualsNoCaseW(t.text, QString::fromLatin1(w)); }

// Always double quotes, with inner ones doubled: my"t becomes "my""t".
QString Quoted(const QString& name) { return '"' + QString(name).replace('"', "\"\"") + '"'; }

}  // namespace

std::optional<QStringList> SplitTableDefinition(const QString& createSql) {
    const qsizetype open = createSql.indexOf(QLatin1Char('('));
    if (open < 0) return std::nullopt;
    // The first '(' opens the column list. The text must end that group with ')', else there is
    // nothing to split.
    const qsizetype end = SkipGroup(createSql, open);
    if (end > createSql.size() || createSql[end - 1] != QLatin1Char(')')) return std::nullopt;
    // The body excludes both parentheses, hence the length end - open - 2.
    const QString body = createSql.mid(open + 1, end - open - 2);
    QStringList items;
    qsizetype from = 0, i = 0;
    while (i < body.size()) {
        const QChar c = body[i];
        if (IsQuote(c)) {
            i = SkipQuoted(body, i);
        } else if (c == QLatin1Char('(')) {
            i = SkipGroup(body, i);
        } else if (c == QLatin1Char(',')) {
            items << body.mid(from, i - from).trimmed();
            from = ++i;
        } else {
            ++i;
        }
    }
    items << body.mid(from).trimmed();
    // Drops empty items, such as one left by a trailing comma.
    items.removeAll(QString());
    if (items.isEmpty()) return std::nullopt;
    return items;
}

QString DefinitionColumn(const QString& item) {
    const QList<Token> t = Tokens(item);
    if (t.isEmpty()) return {};
    for (const char* kw : {"constraint", "primary", "unique", "check", "foreign"})
        if (WordIs(t[0], kw)) return {};
    return Unquote(t[0].text);
}

QString WithoutUnique(const QString& item) {
    const QList<Token> t = Tokens(item);
    QString out = item;
    // Walks from the end, so a removal never shifts the starts of tokens still to be cut. Index 0,
    // the column name, is never removed. "code text CONSTRAINT u UNIQUE ON CONFLICT IGNORE" cuts
    // tokens 2 to 7 and leaves "code text".
    for (qsizetype k = t.size() - 1; k >= 1; --k) {
        if (!WordIs(t[k], "unique")) continue;
        qsizetype first = k, last = k;
        if (k >= 3 && WordIs(t[k - 2], "constraint")) first = k - 2;
        if (last + 3 < t.size() && WordIs(t[last + 1], "on") && WordIs(t[last + 2], "conflict")) last += 3;
        out.remove(t[first].start, t[last].end - t[first].start);
    }
    return out.simplified();
}

bool IsUniqueConstraintOn(const QString& item, const QString& column) {
    const QList<Token> t = Tokens(item);
    qsizetype k = 0;
    // Skips "CONSTRAINT name" so that the UNIQUE keyword is looked for after it.
    if (t.size() >= 2 && WordIs(t[0], "constraint")) k = 2;
    if (k + 1 >= t.size() || !WordIs(t[k], "unique")) return false;
    const QString group = t[k + 1].text;
    if (!group.startsWith(QLatin1Char('('))) return false;
    // The group's text without its parentheses. "UNIQUE (code COLLATE NOCASE)" matches. "UNIQUE
    // (code, kind)" never does, because the comma token rules it out.
    const QList<Token> inner = Tokens(group.mid(1, group.size() - 2));
    return inner.size() >= 1 && EqualsNoCaseW(Unquote(inner[0].text), column) &&
           (inner.size() == 1 || WordIs(inner[1], "collate") || WordIs(inner[1], "asc") || WordIs(inner[1], "desc")) &&
           std::none_of(inner.begin(), inner.end(), [](const Token& x) { return x.text == QLatin1String(","); });
}

QString TableSql(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select sql from sqlite_master where type='table' and name=? collate nocase"));
    q.addBindValue(table);
    if (!q.exec() || !q.next()) return {};
    return q.value(0).toString();
}

QStringList UniqueIndexesOn(const QSqlDatabase& db, const QString& table, const QString& column) {
    QStringList out;
    QSqlQuery list(db);
    // index_list includes automatic indexes, so their names are returned too.
    if (!list.exec("pragma index_list(" + Quoted(table) + ")")) return out;
    while (list.next()) {
        if (list.value(QStringLiteral("unique")).toInt() == 0) continue;
        const QString name = list.value(QStringLiteral("name")).toString();
        QSqlQuery info(db);
        if (!info.exec("pragma index_info(" + Quoted(name) + ")")) continue;
        QStringList cols;
        while (info.next()) cols << info.value(QStringLiteral("name")).toString();
        // Only indexes on exactly one column count.
        if (cols.size() == 1 && EqualsNoCaseW(cols[0], column)) out << name;
    }
    return out;
}

bool RebuildTable(const QSqlDatabase& db, const TableRebuild& rebuild,
                  const std::function<bool(const QString& sql)>& exec, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString createSql = TableSql(db, rebuild.table);
    const auto items = SplitTableDefinition(createSql);
    // A table that does not exist gives an empty text, which fails here.
    if (!items) return fail("cannot read the definition of table " + rebuild.table);
    const QStringList newItems = rebuild.edit(*items);

    QStringList oldColumns, newColumns;
    for (const QString& item : *items)
        if (const QString c = DefinitionColumn(item); !c.isEmpty()) oldColumns << c;
    for (const QString& item : newItems)
        if (const QString c = DefinitionColumn(item); !c.isEmpty()) newColumns << c;
    QStringList copied;
    // Only columns kept by edit are copied, in their old order. A dropped column's data is lost,
    // and a new column takes its default.
    for (const QString& c : oldColumns)
        if (newColumns.contains(c, Qt::CaseInsensitive)) copied << Quoted(c);

    // Indexes made by CREATE INDEX come back after the copy; automatic ones come back
    // with their constraints.
    QStringList indexSql;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "select name, sql from sqlite_master where type='index' and tbl_name=? collate nocase and sql is not null"));
        q.addBindValue(rebuild.table);
        if (!q.exec()) return fail(q.lastError().text());
        while (q.next())
            if (!rebuild.dropIndexes.contains(q.value(0).toString(), Qt::CaseInsensitive))
                indexSql << q.value(1).toString();
    }
    std::optional<qint64> counter;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select seq from sqlite_sequence where name=? collate nocase"));
        q.addBindValue(rebuild.table);
        // The counter row exists only for tables with AUTOINCREMENT. If no row is found, or the
        // table sqlite_sequence is missing, counter stays empty and nothing is restored later.
        if (q.exec() && q.next()) counter = q.value(0).toLongLong();
    }

    const QString work = rebuild.table + QStringLiteral("_rebuild");
    const QString joined = copied.join(QLatin1Char(','));
    // Order matters: create, copy with ids, drop, rename. DROP TABLE removes the old indexes, so
    // their saved texts, which name the original table, run only after the rename.
    if (!exec("CREATE TABLE " + Quoted(work) + " (\n  " + newItems.join(QStringLiteral(",\n  ")) + "\n)") ||
        !exec("INSERT INTO " + Quoted(work) + " (" + joined + ") SELECT " + joined + " FROM " + Quoted(rebuild.table)) ||
        !exec("DROP TABLE " + Quoted(rebuild.table)) ||
        !exec("ALTER TABLE " + Quoted(work) + " RENAME TO " + Quoted(rebuild.table)))
        return fail("rebuild of table " + rebuild.table + " failed");
    for (const QString& sql : indexSql)
        if (!exec(sql)) return fail("cannot create again: " + sql);
    // Ids are never reused: the counter does not fall back to the highest id left.
    if (counter) {
        // The table name goes into a single-quoted SQL literal, as it must in sqlite_sequence.
        const QString name = "'" + EscapeSqlQuotes(rebuild.table) + "'";
        const QString seq = QString::number(*counter);
        // The UPDATE only raises an existing row, and the INSERT adds the row only when none
        // exists. With a saved value of 120 and a row of 100, the row becomes 120.
        if (!exec("UPDATE sqlite_sequence SET seq=max(seq," + seq + ") WHERE name=" + name) ||
            !exec("INSERT INTO sqlite_sequence (name, seq) SELECT " + name + "," + seq +
                  " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name=" + name + ")"))
            return fail("cannot keep the id counter of " + rebuild.table);
    }
    return true;
}

}  // namespace mk
