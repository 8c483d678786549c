// Rule text import: marker, blocks found by plain case-insensitive search, Base64 and
// type checks per column, and the one-transaction write.
#include "storage/rule_text.h"

#include "platform/text.h"
#include "storage/convert24.h"
#include "storage/dm.h"
#include "storage/jet_sql.h"
#include "storage/rule_library.h"
#include "storage/rule_tree.h"
#include "storage/write_transaction.h"
#include "text/codec.h"
#include "text/texthelpers.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <optional>

namespace mk {

namespace {

// First line of every refusal message; Refuse appends CR LF and the line naming the fault.
const QString kInvalid = QStringLiteral("无效的规则文本");

// Builds a refused result whose name and values stay empty. For example, a missing name gives the
// message "无效的规则文本", CR LF, then "name：缺少规则名称".
ParsedRuleText Refuse(const QString& line) {
    ParsedRuleText r;
    r.status = RuleTextStatus::Invalid;
    r.message = kInvalid + QStringLiteral("\r\n") + line;
    return r;
}

// The content between "[col]" and the first "[/col]" after it; nullopt when either
// marker is missing.
std::optional<QStringView> FindBlock(const QString& text, const QString& column) {
    const QString open = "[" + column + "]";
    const QString close = "[/" + column + "]";
    // Both markers are searched case-insensitively, so "[NAME]" matches column "name". The closing
    // marker is searched only from after the opening one. For "[a]x[/a]": a=0, start=3, b=4, and
    // the block is "x".
    const qsizetype a = text.indexOf(open, 0, Qt::CaseInsensitive);
    if (a < 0) return std::nullopt;
    const qsizetype start = a + open.size();
    const qsizetype b = text.indexOf(close, start, Qt::CaseInsensitive);
    if (b < 0) return std::nullopt;
    // The view points into text, so text must outlive every block taken from it.
    return QStringView(text).mid(start, b - start);
}

struct ColumnInfo {
    QString name;
    QString type;  // declared type, upper case
};

std::vector<ColumnInfo> TableColumns(const QString& table) {
    std::vector<ColumnInfo> cols;
    if (!DM) return cols;
    QSqlQuery q(DM->Conn);
    if (!q.exec("PRAGMA table_info(" + table + ")")) return cols;
    while (q.next()) cols.push_back({q.value(1).toString(), q.value(2).toString().toUpper()});
    return cols;
}

// Width of a VARCHAR(n) column; 0 for no limit.
int DeclaredWidth(const QString& type) {
    // Takes the first bracketed whole number: "VARCHAR(50)" gives 50. "TEXT" gives 0, and so does
    // "DECIMAL(10,2)", whose brackets hold more than digits.
    static const QRegularExpression re(QStringLiteral("\\((\\d+)\\)"));
    const auto m = re.match(type);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Checks one decoded value against its column; the value to store or a fault text.
std::optional<QVariant> CheckValue(const ColumnInfo& col, const QString& value, QString* fault) {
    // Type tests use the trimmed text. A text column, though, stores the value untrimmed, and its
    // width is checked on that untrimmed length.
    const QString t = TrimW(value);
    // The yes/no test comes before any type test, so these columns always store -1 or 0 whatever
    // their declared type.
    if (IsRuleYesNoColumn(col.name)) {
        // "True"/"False", or a whole number as older versions wrote some of these columns.
        if (t.compare(u"True", Qt::CaseInsensitive) == 0) return QVariant(-1);
        if (t.compare(u"False", Qt::CaseInsensitive) == 0) return QVariant(0);
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // Any nonzero number counts as yes: "5" gives -1 and "0" gives 0.
        if (ok) return QVariant(n != 0 ? -1 : 0);
        *fault = QStringLiteral("不是是/否值");
        return std::nullopt;
    }
    if (col.type.startsWith(u"TINYINT")) {
        bool ok = false;
        // The parse is unsigned: "-1" fails the parse, and "256" parses but fails the range; both
        // are refused.
        const uint v = t.toUInt(&ok);
        if (!ok || v > 255) {
            *fault = QStringLiteral("不是0到255的整数");
            return std::nullopt;
        }
        return QVariant(int(v));
    }
    // Matches INT and INTEGER. A number outside the 32-bit int range fails toInt and is refused.
    if (col.type.startsWith(u"INT")) {
        bool ok = false;
        const int v = t.toInt(&ok);
        if (!ok) {
            *fault = QStringLiteral("不是整数");
            return std::nullopt;
        }
        return QVariant(v);
    }
    if (col.type.startsWith(u"REAL") || col.type.startsWith(u"DOUBLE") || col.type.startsWith(u"FLOAT")) {
        bool ok = false;
        const double v = t.toDouble(&ok);
        // isfinite refuses an infinite or NaN result, so only finite numbers are stored.
        if (!ok || !std::isfinite(v)) {
            *fault = QStringLiteral("不是数值");
            return std::nullopt;
        }
        return QVariant(v);
    }
    // Every other type is taken as text. A VARCHAR(20) column refuses a 21-character value; a type
    // without a width takes any length.
    const int width = DeclaredWidth(col.type);
    if (width > 0 && value.size() > width) {
        *fault = QStringLiteral("超过%1个字符").arg(width);
        return std::nullopt;
    }
    return QVariant(value);
}

// Size of the text in the system code page: one byte for ASCII, at most two for any
// other character (a surrogate pair is written as one "?").
qsizetype RuleTextBytes(const QString& text) {
    qsizetype bytes = 0;
    // Example: "ab中" counts 1+1+2 = 4 bytes. A surrogate pair counts 2 for its high half and 0 for
    // its low half.
    for (const QChar c : text) bytes += c.unicode() < 0x80 ? 1 : (c.isLowSurrogate() ? 0 : 2);
    return bytes;
}

std::optional<QString> DecodeBlock(QStringView block) {
    // The Base64 is decoded to bytes, which are read as GBK. The result is nullopt only when
    // DecodeRuleBase64 gives no bytes.
    const auto bytes = DecodeRuleBase64(block);
    if (!bytes) return std::nullopt;
    return GbkToWide(std::string_view(bytes->constData(), size_t(bytes->size())));
}

}  // namespace

QString RuleKindWord(const QString& kind) {
    // The kind is compared lower-cased, so "CJ" and "cj" give the same word.
    const QString k = kind.toLower();
    if (k == u"cj") return QStringLiteral("采集");
    if (k == u"key") return QStringLiteral("中间");
    if (k == u"post") return QStringLiteral("发布");
    return QString();
}

QString RuleTextMarker(const QString& kind) {
    const QString word = RuleKindWord(kind);
    // "post" gives "MK发布规则文本". An unknown kind gives an empty marker, which ParseRuleText refuses.
    return word.isEmpty() ? QString() : "MK" + word + "规则文本";
}

ParsedRuleText ParseRuleText(const QString& kind, const QString& input) {
    // Blank input yields the default result: status Empty, no message, no values.
    if (IsBlankW(input)) return {};
    const QString table = RuleTableOf(kind);
    const QString marker = RuleTextMarker(kind);
    // Kind "plan" has a table but no marker, so it is refused here as well.
    if (table.isEmpty() || marker.isEmpty()) return Refuse(QStringLiteral("未知的规则类型"));
    // The limit counts code-page bytes as RuleTextBytes does, not QString length.
    if (RuleTextBytes(input) > kMaxImportTextBytes) return Refuse(QStringLiteral("规则文本超过32MB"));
    // The marker may stand anywhere in the text, in any letter case.
    if (!input.contains(marker, Qt::CaseInsensitive)) return Refuse(QStringLiteral("缺少规则文本标记“") + marker + "”");

    // Works on a copy because UpgradeRuleText rewrites the text in place; the caller's input stays
    // as given.
    QString text = input;
    const QString k = kind.toLower();
    // Only collection and posting texts are upgraded; "key" texts are parsed as given.
    if (k == u"cj" || k == u"post") {
        if (UpgradeRuleText(k, text) == RuleTextUpgrade::Invalid)
            return Refuse(QStringLiteral("旧版本规则文本无法转换"));
    }

    const auto nameBlock = FindBlock(text, QStringLiteral("name"));
    if (!nameBlock || IsBlankW(*nameBlock)) return Refuse(QStringLiteral("name：缺少规则名称"));
    // The block is trimmed before decoding and the decoded name is trimmed again, so a name of
    // only spaces is refused as missing.
    const auto decodedName = DecodeBlock(TrimW(*nameBlock));
    if (!decodedName) return Refuse(QStringLiteral("name：Base64编码错误"));
    const QString name = TrimW(*decodedName);
    if (name.isEmpty()) return Refuse(QStringLiteral("name：缺少规则名称"));
    if (ContainsAnyKeyword(name, u"< > = [ ] / @ %"))
        return Refuse(QStringLiteral("name：名称不能含有“< > [ ] = / @ %”等符号"));

    ParsedRuleText r;
    r.name = name;
    // The table is read only after the name has passed, so a bad name is reported even when the
    // table cannot be read.
    const auto cols = TableColumns(table);
    if (cols.empty()) return Refuse(QStringLiteral("无法读取数据表") + table);
    // Starts at 1, which skips the table's first declared column. Each other column is looked up
    // as a block under its lower-case name.
    for (size_t i = 1; i < cols.size(); ++i) {
        const ColumnInfo& col = cols[i];
        const QString lower = col.name.toLower();
        // The name column takes no value from values. It is only checked against its width,
        // because WriteImportedRule writes the name separately.
        if (lower == u"name") {
            const int width = DeclaredWidth(col.type);
            if (width > 0 && name.size() > width) return Refuse(QStringLiteral("name：超过%1个字符").arg(width));
            continue;
        }
        // g_id is never taken from the text; WriteImportedRule decides the group.
        if (lower == u"g_id") continue;
        const auto block = FindBlock(text, lower);
        // A missing or empty block leaves the column out of values. An overwrite then keeps the
        // stored value, and an insert leaves the column's default.
        if (!block) continue;
        const QString content = TrimW(*block);
        if (content.isEmpty()) continue;
        const auto value = DecodeBlock(content);
        // One faulty column refuses the whole text, naming the column in lower case, as in
        // "<column>：Base64编码错误".
        if (!value) return Refuse(lower + QStringLiteral("：Base64编码错误"));
        // A blank secret (a text exported without them, or edited by hand) never
        // replaces the stored one.
        if (IsRuleSecretColumn(col.name) && IsBlankW(*value)) continue;
        QString fault;
        const auto checked = CheckValue(col, *value, &fault);
        if (!checked) return Refuse(lower + "：" + fault);
        r.values.append({col.name, *checked});
    }
    r.status = RuleTextStatus::Ok;
    return r;
}

// Only the three rule tables are accepted, since table is spliced into the SQL; any other name
// gives false. The name itself is bound.
bool RuleNameExists(const QString& table, const QString& name) {
    static const QStringList tables = {QStringLiteral("rule_c"), QStringLiteral("rule_key"), QStringLiteral("rule_post")};
    if (!tables.contains(table)) return false;
    AdHocQuery q;
    q.SetSql("select name from " + table + " where name=:n");
    q.Bind(QStringLiteral("n"), name);
    // A query that fails to open also gives false.
    return q.Open() && !q.Eof();
}

bool WriteImportedRule(const QString& kind, const ParsedRuleText& parsed, bool overwrite, const QString& newName,
                       const QString& groupId, qint64* id, QString* error) {
    auto fail = [&](const QString& m) {
        if (error) *error = m;
        return false;
    };
    const QString table = RuleTableOf(kind);
    // A text that did not parse as Ok, an unknown kind or a missing connection is refused before
    // any transaction is begun.
    if (table.isEmpty() || parsed.status != RuleTextStatus::Ok || !DM) return fail(QStringLiteral("无效的规则文本"));
    // The name is looked up and the row written under one write lock.
    WriteTransaction transaction(DM->Conn);
    if (!transaction.Begin()) return fail(transaction.LastError());
    qint64 rowId = 0;
    bool ok = true;
    QString msg;
    // Overwrite finds the row by parsed.name; newName and groupId play no part in this branch.
    if (overwrite) {
        AdHocQuery find;
        find.SetSql("select id from " + table + " where name=:n");
        find.Bind(QStringLiteral("n"), parsed.name);
        ok = find.Open() && !find.Eof();
        if (ok) rowId = find.Field(QStringLiteral("id")).toLongLong();
        else msg = find.LastError().isEmpty() ? QStringLiteral("规则已不存在") : find.LastError();
        if (ok) {
            QStringList sets = {QStringLiteral("name=:p_name")};
            // Placeholders are numbered by position. Values [(a,1),(b,2)] give
            // "name=:p_name,a=:v0,b=:v1", and the same index binds each value below.
            for (int i = 0; i < parsed.values.size(); ++i) sets << parsed.values[i].first + "=:v" + QString::number(i);
            AdHocQuery up;
            up.SetSql("update " + table + " set " + sets.join(",") + " where id=:id");
            up.Bind(QStringLiteral("p_name"), parsed.name);
            for (int i = 0; i < parsed.values.size(); ++i) up.Bind("v" + QString::number(i), parsed.values[i].second);
            up.Bind(QStringLiteral("id"), rowId);
            ok = up.Exec();
            if (!ok) msg = up.LastError();
        }
    } else {
        // A groupId that ParseSqlId rejects binds NULL as g_id; LoadRuleTree later moves such
        // items into the kind's newest group.
        const auto gid = ParseSqlId(groupId);
        QStringList cols = {QStringLiteral("g_id"), QStringLiteral("name")};
        QStringList marks = {QStringLiteral(":p_gid"), QStringLiteral(":p_name")};
        for (int i = 0; i < parsed.values.size(); ++i) {
            cols << parsed.values[i].first;
            marks << ":v" + QString::number(i);
        }
        AdHocQuery ins;
        ins.SetSql("insert into " + table + " (" + cols.join(",") + ") values (" + marks.join(",") + ")");
        ins.Bind(QStringLiteral("p_gid"), gid ? QVariant(*gid) : QVariant());
        // The new row takes newName rather than parsed.name, so the caller can import under a name
        // made unique.
        ins.Bind(QStringLiteral("p_name"), newName);
        for (int i = 0; i < parsed.values.size(); ++i) ins.Bind("v" + QString::number(i), parsed.values[i].second);
        ok = ins.Exec();
        // LastInsertId gives the id of the row just inserted.
        if (ok) rowId = ins.LastInsertId().toLongLong();
        else msg = ins.LastError();
    }
    if (!ok) return fail(msg);  // rolled back as the transaction goes out of scope
    // *id is set only after the commit succeeds; on any failure it is left untouched.
    if (!transaction.Commit()) return fail(transaction.LastError());
    if (id) *id = rowId;
    return true;
}

}  // namespace mk
