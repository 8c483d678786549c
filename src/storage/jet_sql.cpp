// The SQL adapter from the program's Jet statements to SQLite.
#include "storage/jet_sql.h"

#include "common/settings.h"

#include <QRegularExpression>
#include <memory>
#include <vector>

namespace mk {

namespace {

// Token kinds. Str1 keeps a single-quoted literal verbatim, quotes included. Str2 and Date keep
// only the decoded value. Param is a ":name" placeholder, and Group stands for a parenthesised run
// whose items are in children.
enum class Tok { Space, Word, Number, Str1, Str2, Date, Param, Punct, Group };

// Node is one element of the tree the Lexer builds. Emit walks the tree and rebuilds the SQL text
// from each node's text, recursing into the children of Group nodes.
struct Node {
    Tok kind = Tok::Punct;
    QString text;                 // verbatim text (for Str2/Date: the value inside)
    std::vector<Node> children;   // Group: the items between "(" and ")"
};

// Any code unit at or above 0x80 counts as a word character. An identifier written in non-ASCII
// letters therefore lexes as one Word, as does a run mixing such letters with ASCII letters,
// digits and underscores.
bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// The Lexer makes one pass with the cursor i_ over the text it references. It turns every "(" into
// a Group node holding the items up to the matching ")", so the tree mirrors the nesting of the
// statement.
class Lexer {
public:
    explicit Lexer(const QString& s) : s_(s) {}

    // Reads items up to the matching ")" (or the end at depth 0).
    bool ReadGroup(std::vector<Node>* out, bool nested, QString* error) {
        // Example: "a (b) c" yields Word a, Space, Group[Word b], Space, Word c. Quoted literals,
        // [names] and #dates# are consumed whole by ReadToken, so parentheses inside them never
        // open or close a group.
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            if (c == QLatin1Char(')')) {
                // A ")" at depth 0 has no opener. It is only legal inside a nested call, which
                // consumes it and returns to its caller.
                if (!nested) { *error = QStringLiteral("unbalanced \")\""); return false; }
                ++i_;
                return true;
            }
            if (c == QLatin1Char('(')) {
                ++i_;
                Node g;
                g.kind = Tok::Group;
                // The nested call consumes the matching ")" itself, so this loop resumes right
                // after the group.
                if (!ReadGroup(&g.children, true, error)) return false;
                out->push_back(std::move(g));
                continue;
            }
            Node n;
            if (!ReadToken(&n, error)) return false;
            out->push_back(std::move(n));
        }
        // Reaching the end of input while nested means some "(" was never closed.
        if (nested) { *error = QStringLiteral("missing \")\""); return false; }
        return true;
    }

private:
    // Reads exactly one token at i_ and always advances by at least one character, which keeps
    // ReadGroup's loop from stalling. Str2 and Date return early with their decoded value. Every
    // other kind keeps its verbatim source text.
    bool ReadToken(Node* n, QString* error) {
        const int start = i_;
        const QChar c = s_[i_];
        // All control characters and the space fold into one Space token, so a run of blanks, tabs
        // and line breaks is one item for NextSig to skip.
        if (c.unicode() <= 0x20) {
            while (i_ < s_.size() && s_[i_].unicode() <= 0x20) ++i_;
            n->kind = Tok::Space;
        } else if (c == QLatin1Char('\'')) {
            // Str1 is checked only for its end and is not decoded. Its text, including the
            // doubled-quote escapes, is copied to the output unchanged.
            if (!ReadQuoted(QLatin1Char('\''), nullptr)) { *error = QStringLiteral("unterminated ' literal"); return false; }
            n->kind = Tok::Str1;
        } else if (c == QLatin1Char('"')) {
            QString value = QStringLiteral("");  // "" binds as an empty text, never as NULL
            if (!ReadQuoted(QLatin1Char('"'), &value)) { *error = QStringLiteral("unterminated \" literal"); return false; }
            n->kind = Tok::Str2;
            n->text = value;
            return true;
        } else if (c == QLatin1Char('#')) {
            // A date has no escape: the first following "#" ends it, and the text between the
            // marks goes to ParseJetDate.
            const int end = s_.indexOf(QLatin1Char('#'), i_ + 1);
            if (end < 0) { *error = QStringLiteral("unterminated # date"); return false; }
            n->kind = Tok::Date;
            n->text = s_.mid(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            return true;
        } else if (c == QLatin1Char('[')) {
            // The bracketed name becomes a Word with its brackets kept in the text. WordIs
            // therefore never mistakes it for a keyword, and Emit copies it as written.
            const int end = s_.indexOf(QLatin1Char(']'), i_ + 1);
            if (end < 0) { *error = QStringLiteral("unterminated [name]"); return false; }
            i_ = end + 1;
            n->kind = Tok::Word;
        } else if (c == QLatin1Char(':') && i_ + 1 < s_.size() && IsWordChar(s_[i_ + 1])) {
            ++i_;
            while (i_ < s_.size() && IsWordChar(s_[i_])) ++i_;
            n->kind = Tok::Param;
        } else if (c.isDigit()) {
            while (i_ < s_.size() && (s_[i_].isDigit() || s_[i_] == QLatin1Char('.'))) ++i_;
            n->kind = Tok::Number;
        } else if (IsWordChar(c)) {
            while (i_ < s_.size() && IsWordChar(s_[i_])) ++i_;
            n->kind = Tok::Word;
        } else {
            // Every other character is its own Punct token. "<>" therefore arrives as "<" then
            // ">", and "<=" as "<" then "=", which RewriteYesNoTests relies on.
            ++i_;
            n->kind = Tok::Punct;
        }
        n->text = s_.mid(start, i_ - start);
        return true;
    }

    // A quoted text; a doubled quote stands for one quote character.
    bool ReadQuoted(QChar q, QString* value) {
        // Entered on the opening quote and left just past the closing one. Example: 'it''s'
        // decodes to it's. Returns false when input ends before a closing quote.
        ++i_;
        while (i_ < s_.size()) {
            if (s_[i_] == q) {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
                    if (value) *value += q;
                    i_ += 2;
                    continue;
                }
                ++i_;
                return true;
            }
            if (value) *value += s_[i_];
            ++i_;
        }
        return false;
    }

    // This is a reference, so the string given to the constructor must outlive the Lexer.
    const QString& s_;
    int i_ = 0;
};

// Only Word tokens can match, and the comparison ignores case. A Str1, Str2 or bracketed name that
// spells a keyword never matches.
bool WordIs(const Node& n, const char* w) {
    return n.kind == Tok::Word && n.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

// Index of the next item that is not white space, or size.
size_t NextSig(const std::vector<Node>& v, size_t i) {
    while (i < v.size() && v[i].kind == Tok::Space) ++i;
    return i;
}

// Used only for statements that are not bound, where a value is written inline as a single-quoted
// literal with its quotes escaped by EscapeSqlQuotes.
QString QuoteLiteral(const QString& s) { return QLatin1Char('\'') + EscapeSqlQuotes(s) + QLatin1Char('\''); }

// Jet date literal: yyyy-M-d or yyyy/M/d or M/d/yyyy, optionally followed by H:mm[:ss].
bool ParseJetDate(const QString& text, QDateTime* out) {
    // The year-first pattern is tried before the month-first one. The time group is optional: an
    // absent capture gives an empty string, which toInt turns into 0, so a date alone means
    // midnight.
    static const QRegularExpression ymd(QStringLiteral(
        R"(^\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    static const QRegularExpression mdy(QStringLiteral(
        R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    int y, m, d;
    QRegularExpressionMatch mt = ymd.match(text);
    if (mt.hasMatch()) {
        y = mt.captured(1).toInt(); m = mt.captured(2).toInt(); d = mt.captured(3).toInt();
    } else {
        mt = mdy.match(text);
        if (!mt.hasMatch()) return false;
        m = mt.captured(1).toInt(); d = mt.captured(2).toInt(); y = mt.captured(3).toInt();
    }
    // QDate and QTime do the range checks. Month 13, day 31 of a 30-day month, or hour 24 all make
    // the literal an error.
    const QDate date(y, m, d);
    const QTime time(mt.captured(4).toInt(), mt.captured(5).toInt(), mt.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return false;
    *out = QDateTime(date, time);
    return true;
}

// Converts one statement's tree into SQLite text. For data statements it collects bound values in
// placeholder order, and it stops at the first error. ddl_ is fixed at construction and chooses
// inlined literals over placeholders.
class Converter {
public:
    explicit Converter(bool ddl) : ddl_(ddl) {}

    // Placeholder names and their values, in the order they were emitted. Names are numbered from
    // the current count, so each is unique within one Converter.
    QList<QPair<QString, QVariant>> values;
    // Holds the first error only. Once set, Emit's loop stops, and AdaptJetSql then clears the
    // SQL.
    QString error;

    // Works on a copy because the rewrites edit tokens. Each Group is emitted by a recursive call,
    // so "top" is handled separately at every select level. Example: an outer "select top 5" and
    // an inner "(select top 2 ...)" each get their own limit.
    QString Emit(const std::vector<Node>& items) {
        std::vector<Node> v = items;
        QString limit;
        RewriteTop(&v, &limit);
        // The yes/no rewrite applies only to data statements. In DDL, "true" still becomes -1
        // through the Word case below.
        if (!ddl_) RewriteYesNoTests(&v);
        QString out;
        for (size_t i = 0; i < v.size() && error.isEmpty(); ++i) {
            const Node& n = v[i];
            switch (n.kind) {
            case Tok::Group:
                // The recursive call shares values and error, so placeholder numbering continues
                // across nesting levels.
                out += QLatin1Char('(') + Emit(n.children) + QLatin1Char(')');
                break;
            case Tok::Str2:
                out += Value(n.text);
                break;
            case Tok::Date: {
                QDateTime t;
                if (!ParseJetDate(n.text, &t)) {
                    error = QStringLiteral("bad date literal #%1#").arg(n.text);
                    break;
                }
                out += Value(SqlDateTimeText(t));
                break;
            }
            case Tok::Word: {
                const size_t g = NextSig(v, i + 1);
                const bool call = g < v.size() && v[g].kind == Tok::Group;
                // A word followed, perhaps after blanks, by a Group may be a call. When Function
                // handles it, i jumps to the group so the arguments are not emitted again. An
                // unknown name falls through, and its group is emitted on a later iteration.
                if (call && Function(n, v[g], &out)) {
                    i = g;
                } else if (WordIs(n, "true")) {
                    // Matches the stored yes/no form given by SqlBool: true is -1, false is 0.
                    out += QStringLiteral("-1");
                } else if (WordIs(n, "false")) {
                    out += QStringLiteral("0");
                } else if (WordIs(n, "delete")) {
                    out += n.text;
                    // delete * from -> delete from
                    const size_t s = NextSig(v, i + 1);
                    if (s < v.size() && v[s].kind == Tok::Punct && v[s].text == QLatin1String("*")) {
                        const size_t f = NextSig(v, s + 1);
                        // Moving i onto the "*" drops it together with the blank between "delete"
                        // and "*". Example: "delete * from t" becomes "delete from t".
                        if (f < v.size() && WordIs(v[f], "from")) i = s;
                    }
                } else {
                    out += n.text;
                }
                break;
            }
            default:
                out += n.text;
            }
        }
        // Example: "select top 3 * from t;" has already lost "top 3" and gets " limit 3" inserted
        // just before the trailing ";".
        if (!limit.isEmpty()) {
            // The limit goes at the end of its select, before a closing ";".
            int end = out.size();
            while (end > 0 && (out[end - 1].unicode() <= 0x20 || out[end - 1] == QLatin1Char(';'))) --end;
            out = out.left(end) + QStringLiteral(" limit ") + limit + out.mid(end);
        }
        return out;
    }

private:
    // DDL gets the value inline. Otherwise the placeholder is ":jetv" plus the count before
    // appending, so the first is ":jetv0", then ":jetv1", and so on.
    QString Value(const QString& text) {
        if (ddl_) return QuoteLiteral(text);
        const QString name = QStringLiteral(":jetv%1").arg(values.size());
        values.append({name, QVariant(text)});
        return name;
    }

    // "select top N" at this level: drop "top N" and remember N for the limit.
    void RewriteTop(std::vector<Node>* v, QString* limit) {
        // Looks for the first "select" at this level that is followed by "top", optionally after
        // "distinct", and returns once it has handled it. Selects inside groups are rewritten by
        // their own Emit call.
        for (size_t i = 0; i < v->size(); ++i) {
            if (!WordIs((*v)[i], "select")) continue;
            size_t t = NextSig(*v, i + 1);
            if (t < v->size() && WordIs((*v)[t], "distinct")) t = NextSig(*v, t + 1);
            if (t >= v->size() || !WordIs((*v)[t], "top")) continue;
            const size_t n = NextSig(*v, t + 1);
            if (n >= v->size() || (*v)[n].kind != Tok::Number || (*v)[n].text.contains(QLatin1Char('.'))) {
                error = QStringLiteral("select top needs a whole number");
                return;
            }
            const size_t after = NextSig(*v, n + 1);
            if (after < v->size() && WordIs((*v)[after], "percent")) {
                error = QStringLiteral("select top ... percent is not supported");
                return;
            }
            *limit = (*v)[n].text;
            // Removes "top" through the count token. The blanks on either side stay.
            v->erase(v->begin() + t, v->begin() + n + 1);
            return;
        }
    }

    // A test against true matches any non-zero value ("a=true" -> "a<>0", "a<>true" ->
    // "a=0"), as yes/no columns are tested everywhere. Assignments after "set" keep -1.
    static void RewriteYesNoTests(std::vector<Node>* v) {
        // inSet turns on at "set" and off at "where". Example: "update t set a=true where b=true"
        // keeps "a=-1" and rewrites the test to "b<>0".
        bool inSet = false;
        // These hold the indices of the last two non-space tokens. size() means there is none yet.
        size_t prev = v->size(), prev2 = v->size();  // last two significant items
        for (size_t i = 0; i < v->size(); ++i) {
            Node& n = (*v)[i];
            if (n.kind == Tok::Space) continue;
            if (WordIs(n, "set")) inSet = true;
            if (WordIs(n, "where")) inSet = false;
            // Only a "true" whose preceding significant token is punctuation is considered. "x =
            // true" qualifies; "is true" does not.
            if (!inSet && WordIs(n, "true") && prev < v->size() && (*v)[prev].kind == Tok::Punct) {
                Node& op = (*v)[prev];
                // before looks at the token directly in front of the operator, without skipping
                // blanks. This leaves "<= true", ">= true" and "!= true" untouched.
                const bool before = prev > 0 && (*v)[prev - 1].kind == Tok::Punct;
                const QString b = before ? (*v)[prev - 1].text : QString();
                // Example: "a = true" becomes "a <> 0".
                if (op.text == QLatin1String("=") && b != QLatin1String("<") && b != QLatin1String(">") &&
                    b != QLatin1String("!")) {
                    op.text = QStringLiteral("<>");
                    n.kind = Tok::Number;
                    n.text = QStringLiteral("0");
                } else if (op.text == QLatin1String(">") && before && b == QLatin1String("<") &&
                           prev2 == prev - 1) {
                    (*v)[prev - 1].text.clear();
                    op.text = QStringLiteral("=");
                    n.kind = Tok::Number;
                    n.text = QStringLiteral("0");
                }
            }
            prev2 = prev;
            prev = i;
        }
    }

    // Splits a group's top-level items at commas. Nested groups are single nodes, so commas inside
    // an inner call do not split. An empty or all-blank group gives no arguments, and "(,)" gives
    // two empty ones.
    static std::vector<std::vector<Node>> Args(const Node& group) {
        std::vector<std::vector<Node>> args(1);
        for (const Node& n : group.children) {
            if (n.kind == Tok::Punct && n.text == QLatin1String(",")) {
                args.emplace_back();
                continue;
            }
            args.back().push_back(n);
        }
        if (args.size() == 1 && NextSig(args[0], 0) == args[0].size()) args.clear();
        return args;
    }

    // Succeeds only when the argument is one significant token: a Str2 (decoded), a Str1 (quotes
    // removed and doubled quotes undone) or a Number. Any expression fails.
    static bool LiteralValue(const std::vector<Node>& arg, QString* value) {
        const size_t i = NextSig(arg, 0);
        if (i >= arg.size() || NextSig(arg, i + 1) != arg.size()) return false;
        const Node& n = arg[i];
        if (n.kind == Tok::Str2) { *value = n.text; return true; }
        if (n.kind == Tok::Str1 || n.kind == Tok::Number) {
            QString t = n.text;
            if (n.kind == Tok::Str1) t = t.mid(1, t.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            *value = t;
            return true;
        }
        return false;
    }

    // Jet functions that SQLite lacks or spells differently. Returns false for any
    // other call, which is then copied as it is.
    bool Function(const Node& name, const Node& group, QString* out) {
        // Function returns true whenever the name is one it knows, even after setting error, so
        // Emit never copies a rejected call verbatim.
        if (WordIs(name, "now")) {
            if (!Args(group).empty()) { error = QStringLiteral("now() takes no arguments"); return true; }
            *out += ddl_ ? QStringLiteral("(datetime('now','localtime'))") : Value(SqlDateTimeText(CurrentLocalTime()));
            return true;
        }
        if (WordIs(name, "lcase")) {
            *out += QStringLiteral("lower(") + Emit(group.children) + QLatin1Char(')');
            return true;
        }
        if (WordIs(name, "datediff")) {
            const auto args = Args(group);
            QString unit;
            if (args.size() != 3 || !LiteralValue(args[0], &unit)) {
                error = QStringLiteral("DateDiff needs an interval and two dates");
                return true;
            }
            if (unit.compare(QLatin1String("d"), Qt::CaseInsensitive) != 0) {
                error = QStringLiteral("DateDiff interval \"%1\" is not supported").arg(unit);
                return true;
            }
            // Days between the two calendar dates (midnights crossed).
            *out += QStringLiteral("CAST(julianday(date(%2)) - julianday(date(%1)) AS INTEGER)")
                        .arg(Emit(args[1]), Emit(args[2]));
            return true;
        }
        if (WordIs(name, "instr")) {
            const auto args = Args(group);
            // The argument order is [start,] text, sought text [, compare mode]. Three arguments
            // mean the first one is the start.
            if (args.size() < 2 || args.size() > 4) { error = QStringLiteral("InStr needs 2 to 4 arguments"); return true; }
            const bool hasStart = args.size() >= 3;
            const std::vector<Node>& hay = args[hasStart ? 1 : 0];
            const std::vector<Node>& needle = args[hasStart ? 2 : 1];
            bool binary = false;  // Jet compares text without case unless told otherwise
            if (args.size() == 4) {
                QString cmp;
                // Mode "0" selects a case-sensitive search. "1" or no mode lowers both sides
                // before searching.
                if (!LiteralValue(args[3], &cmp) || (cmp != QLatin1String("0") && cmp != QLatin1String("1"))) {
                    error = QStringLiteral("InStr compare mode must be 0 or 1");
                    return true;
                }
                binary = cmp == QLatin1String("0");
            }
            QString h = Emit(hay), s = Emit(needle);
            if (!binary) { h = QStringLiteral("lower(%1)").arg(h); s = QStringLiteral("lower(%1)").arg(s); }
            QString start;
            // Only a start that is literally 1 uses plain instr. For any other start, including an
            // expression, the search runs in the tail, and a hit is shifted back. Example: start 3
            // with a hit at tail position 2 gives 2+3-1=4; no hit stays 0.
            if (hasStart && (!LiteralValue(args[0], &start) || start != QLatin1String("1"))) {
                // Searching from a later position: look in the tail and shift back.
                const QString st = Emit(args[0]);
                const QString found = QStringLiteral("instr(substr(%1,%2),%3)").arg(h, st, s);
                *out += QStringLiteral("(CASE WHEN %1>0 THEN %1+(%2)-1 ELSE 0 END)").arg(found, st);
            } else {
                *out += QStringLiteral("instr(%1,%2)").arg(h, s);
            }
            return true;
        }
        return false;
    }

    bool ddl_;
};

// delete from (select top N * from T ...): SQLite deletes only from a table, so the
// sub-select chooses the rows of T by rowid.
bool RewriteDeleteFromSelect(std::vector<Node>* v, QString* error) {
    // Statements not shaped like "delete [*] from (select ...)" are left unchanged, and the
    // function returns true with no error.
    size_t d = NextSig(*v, 0);
    if (d >= v->size() || !WordIs((*v)[d], "delete")) return true;
    size_t f = NextSig(*v, d + 1);
    if (f < v->size() && (*v)[f].kind == Tok::Punct && (*v)[f].text == QLatin1String("*")) f = NextSig(*v, f + 1);
    if (f >= v->size() || !WordIs((*v)[f], "from")) return true;
    const size_t g = NextSig(*v, f + 1);
    if (g >= v->size() || (*v)[g].kind != Tok::Group) return true;
    std::vector<Node>& inner = (*v)[g].children;
    const size_t s = NextSig(inner, 0);
    if (s >= inner.size() || !WordIs(inner[s], "select")) return true;
    // the select list must be "*", followed by "from T"
    size_t star = NextSig(inner, s + 1);
    // Skips "top" and the token after it, which is the count, so star lands on the select list.
    if (star < inner.size() && WordIs(inner[star], "top")) star = NextSig(inner, NextSig(inner, star + 1) + 1);
    const size_t from = NextSig(inner, star + 1);
    const size_t table = NextSig(inner, from + 1);
    if (star >= inner.size() || inner[star].text != QLatin1String("*") || from >= inner.size() ||
        !WordIs(inner[from], "from") || table >= inner.size() || inner[table].kind != Tok::Word) {
        *error = QStringLiteral("delete from a sub-select needs \"select * from <table>\"");
        return false;
    }
    // The select list "*" becomes "rowid". Example: "delete from (select top 5 * from t order by
    // id)" becomes "delete from t where rowid in (select top 5 rowid from t order by id)". Emit
    // later turns the "top" into a limit.
    inner[star].kind = Tok::Word;
    inner[star].text = QStringLiteral("rowid");
    Node tableNode = inner[table];
    std::vector<Node> head;
    Node w;
    w.kind = Tok::Word;
    // The spaces live inside these Word texts because Emit copies Word text verbatim.
    w.text = QStringLiteral("delete from ");
    head.push_back(w);
    head.push_back(tableNode);
    w.text = QStringLiteral(" where rowid in ");
    head.push_back(w);
    head.push_back((*v)[g]);
    // Whatever followed the group in the original statement is kept after it.
    head.insert(head.end(), v->begin() + g + 1, v->end());
    *v = std::move(head);
    return true;
}

}  // namespace

QString SqlDateTimeText(const QDateTime& t) {
    // Zero-padded fields in a 24-hour clock make the text sort in time order.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<qint64> ParseSqlId(const QString& text) {
    // Strips control characters and spaces at both ends, then accepts an optional sign followed by
    // 1 to 18 digits. Eighteen digits always fit in qint64, so toLongLong cannot overflow.
    // Examples: " -42 " gives -42; "+", "12a" and "" give no id.
    int b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20) ++b;
    while (e > b && text[e - 1].unicode() <= 0x20) --e;
    const QString t = text.mid(b, e - b);
    if (t.isEmpty()) return std::nullopt;
    int i = (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) ? 1 : 0;
    if (i == t.size() || t.size() - i > 18) return std::nullopt;
    for (int k = i; k < t.size(); ++k)
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) return std::nullopt;
    return t.toLongLong();
}

AdaptedSql AdaptJetSql(const QString& jetSql) {
    AdaptedSql r;
    std::vector<Node> items;
    Lexer lex(jetSql);
    // Order matters here. The delete rewrite runs on the top-level tree before Emit, so the "top"
    // inside its sub-select still becomes a limit. The ddl choice is then made from the first
    // significant word.
    if (!lex.ReadGroup(&items, false, &r.error)) return r;
    if (!RewriteDeleteFromSelect(&items, &r.error)) return r;
    const size_t first = NextSig(items, 0);
    const bool ddl = first < items.size() &&
                     (WordIs(items[first], "create") || WordIs(items[first], "alter") || WordIs(items[first], "drop"));
    Converter c(ddl);
    r.sql = c.Emit(items);
    r.error = c.error;
    r.values = c.values;
    // On any error the caller gets empty SQL and the message.
    if (!r.ok()) r.sql.clear();
    return r;
}

}  // namespace mk
