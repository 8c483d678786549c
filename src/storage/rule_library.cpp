// The rule library: rule tables of the editors, group/item trees, new/copy/delete,
// unique names, rename checks and the rule text export.
#include "storage/rule_library.h"

#include "platform/clock.h"
#include "platform/text.h"
#include "storage/convert24.h"
#include "storage/jet_sql.h"
#include "storage/rule_text.h"
#include "storage/upgrade.h"
#include "text/codec.h"
#include "text/texthelpers.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace mk {

namespace {

// Base name for new groups; UniqueGroupName adds "(1)", "(2)" and so on when it is taken within
// the kind.
const QString kNewGroup = QStringLiteral("新建分组");
// Base name for new and blank-named copied rules; UniqueItemName makes it unique across the whole
// rule table, not only within a group.
const QString kNewItem = QStringLiteral("新建项");

// Guards table and column names that are spliced into SQL text: an ASCII letter or underscore,
// then letters, digits or underscores. For example "rule_c" passes and "len-t" fails.
bool IsIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// Writes the message only when the caller passed an error slot and always returns false, so
// callers can write "return Fail(...)".
bool Fail(QString* error, const QString& msg) {
    if (error) *error = msg;
    return false;
}

}  // namespace

// Yes/no columns of the rule tables, written as "True"/"False" in rule texts.
bool IsRuleYesNoColumn(const QString& column) {
    // Compared in lower case, so "IsReply" and "isreply" both match.
    static const QStringList cols = {
        QStringLiteral("subpagepost"), QStringLiteral("down"),        QStringLiteral("getall"),
        QStringLiteral("compresspage"), QStringLiteral("isurlencode"), QStringLiteral("cachecontrol"),
        QStringLiteral("usegetpost"),  QStringLiteral("usessl"),      QStringLiteral("imgmark"),
        QStringLiteral("isreply"),     QStringLiteral("iscut"),       QStringLiteral("accountmod"),
        QStringLiteral("ftp"),         QStringLiteral("isloginpost"), QStringLiteral("isubb"),
        QStringLiteral("iscrlf"),      QStringLiteral("autolist")};
    return cols.contains(column.toLower());
}

// ExportRuleText writes these columns with empty content unless secrets are asked for.
bool IsRuleSecretColumn(const QString& column) {
    static const QStringList cols = {QStringLiteral("lgcookies"), QStringLiteral("postcookies"),
                                     QStringLiteral("userlist"), QStringLiteral("ftpuser"),
                                     QStringLiteral("ftppsw"),   QStringLiteral("ftpproxyuser"),
                                     QStringLiteral("ftpproxypwd")};
    return cols.contains(column.toLower());
}


// ---------------------------------------------------------------- RuleTable

RuleTable::RuleTable(const QString& kind, QObject* parent)
    : TTableSource(RuleTableOf(kind), DM ? DM->Conn : QSqlDatabase(), parent), kind_(kind.toLower()) {}

// The id breaks ties between equal names within a group, so the row order stays stable between
// reads.
QString RuleTable::orderByClause() const { return QStringLiteral("ORDER BY g_id, name, id"); }

// The table is marked closed with no current row before anything else, so any failure below leaves
// it closed. revertAll drops unsaved edits before the reselect.
bool RuleTable::Reopen(QString* error) {
    open_ = false;
    current_ = -1;
    if (TableName().isEmpty()) return Fail(error, QStringLiteral("unknown rule kind"));
    if (!Attach()) return Fail(error, lastError().text());
    revertAll();
    if (!select()) return Fail(error, lastError().text());
    while (canFetchMore()) fetchMore();
    open_ = true;
    current_ = rowCount() > 0 ? 0 : -1;
    return true;
}

// Linear scan of the fetched rows; gives -1 when the table is closed or the id is absent.
int RuleTable::RowOf(qint64 id) const {
    if (!open_) return -1;
    const int col = fieldIndex(QStringLiteral("id"));
    for (int r = 0; r < rowCount(); ++r)
        if (data(index(r, col)).toLongLong() == id) return r;
    return -1;
}

// Gives the id of the next row, or of the previous one when the row is last. For example, with ids
// 5, 7, 9, id 9 gives 7 and id 5 gives 7. It gives 0 for a lone row (n = -1) or an unknown id.
qint64 RuleTable::NeighbourId(qint64 id) const {
    const int r = RowOf(id);
    if (r < 0) return 0;
    const int n = r + 1 < rowCount() ? r + 1 : r - 1;
    return n >= 0 ? data(index(n, fieldIndex(QStringLiteral("id")))).toLongLong() : 0;
}

// An unknown id leaves the current row where it was.
bool RuleTable::Locate(qint64 id) {
    const int r = RowOf(id);
    if (r < 0) return false;
    current_ = r;
    return true;
}

qint64 RuleTable::CurrentId() const {
    return HasCurrent() ? data(index(current_, fieldIndex(QStringLiteral("id")))).toLongLong() : 0;
}

QVariant RuleTable::Value(const QString& column) const {
    const int col = fieldIndex(column);
    if (!HasCurrent() || col < 0) return QVariant();
    return data(index(current_, col));
}

// A row out of range or an unknown column gives false. An equal value returns true without calling
// setData.
bool RuleTable::SetAt(int row, const QString& column, const QVariant& value) {
    const int col = fieldIndex(column);
    if (row < 0 || row >= rowCount() || col < 0) return false;
    if (data(index(row, col)) == value) return true;
    return setData(index(row, col), value);
}

bool RuleTable::SetValue(const QString& column, const QVariant& value) {
    return HasCurrent() && SetAt(current_, column, value);
}

bool RuleTable::SetValueOf(qint64 id, const QString& column, const QVariant& value) {
    return SetAt(RowOf(id), column, value);
}

// Names are compared with EqualsNoCaseW. The row with exceptId is skipped, so a rule never clashes
// with its own name. A closed table or missing columns give false.
bool RuleTable::NameTaken(const QString& name, qint64 exceptId) const {
    const int nameCol = fieldIndex(QStringLiteral("name"));
    const int idCol = fieldIndex(QStringLiteral("id"));
    if (!open_ || nameCol < 0 || idCol < 0) return false;
    for (int r = 0; r < rowCount(); ++r) {
        if (data(index(r, idCol)).toLongLong() == exceptId) continue;
        if (EqualsNoCaseW(data(index(r, nameCol)).toString(), name)) return true;
    }
    return false;
}

QSqlRecord RuleTable::CurrentRecord() const { return HasCurrent() ? record(current_) : QSqlRecord(); }

// A closed or unedited table counts as written. The current id is kept before submitAll because
// the submit reselects the rows. After all rows are fetched again, the current row returns to that
// id, or stays on the first row if the id is gone.
bool RuleTable::Write(QString* error) {
    if (!open_) return true;
    if (!isDirty()) return true;
    const qint64 id = CurrentId();
    if (!submitAll()) {
        const QString msg = lastError().text();
        return Fail(error, msg.isEmpty() ? QStringLiteral("write failed") : msg);
    }
    while (canFetchMore()) fetchMore();
    current_ = rowCount() > 0 ? 0 : -1;
    if (id) Locate(id);
    return true;
}

// Only discards edits; current_ is left as it was.
void RuleTable::Cancel() { revertAll(); }

bool OpenRuleTable(RuleTable& table, const QString& kind, QString* error) {
    // The kind must map to the same table this RuleTable was built on.
    if (RuleTableOf(kind) != table.TableName()) return Fail(error, QStringLiteral("rule kind does not match"));
    return table.Reopen(error);
}

// ---------------------------------------------------------------- trees

bool LoadRuleTree(const QString& kind, qint64 rememberedId, std::vector<RuleTreeNode>& groups, bool* rememberedFound,
                  QString* error) {
    // Outputs are reset first, so a failure returns with no groups and rememberedFound false.
    groups.clear();
    if (rememberedFound) *rememberedFound = false;
    const QString k = kind.toLower();
    const QString table = RuleTableOf(k);
    if (table.isEmpty()) return Fail(error, QStringLiteral("unknown rule kind"));

    AdHocQuery q;
    q.SetSql(QStringLiteral("select top 1 g_id from glist where g_type=:k order by g_id desc"));
    q.Bind(QStringLiteral("k"), k);
    if (!q.Open()) return Fail(error, q.LastError());
    // Rules whose g_id is null or names no group of this kind are moved into the newest group (the
    // highest g_id). When the kind has no group, nothing is moved.
    if (!q.Eof()) {
        const qint64 newest = q.Field(QStringLiteral("g_id")).toLongLong();
        // The read ends before the write: a write while a statement of the connection still
        // reads cannot wait for a lock another program holds for a moment.
        q.Close();
        AdHocQuery mv;
        mv.SetSql("update " + table + " set g_id=:gid where g_id is null or g_id not in " +
                  "(select glist.g_id from glist where glist.g_type=:k)");
        mv.Bind(QStringLiteral("gid"), newest);
        mv.Bind(QStringLiteral("k"), k);
        if (!mv.Exec()) return Fail(error, mv.LastError());
    }

    // Group nodes come in g_id order and carry ItemId "0", which marks them as groups elsewhere in
    // this code.
    q.SetSql(QStringLiteral("select g_id, g_name from glist where g_type=:k order by g_id"));
    q.Bind(QStringLiteral("k"), k);
    if (!q.Open()) return Fail(error, q.LastError());
    for (; !q.Eof(); q.Next())
        groups.push_back({q.FieldText(QStringLiteral("g_name")), {q.FieldText(QStringLiteral("g_id")), QStringLiteral("0")}, {}});

    // Items are ordered by g_id in the same order as the group list, so one forward index g walks
    // both lists. If a gid is not in the list, g reaches the end and the remaining items are not
    // read.
    AdHocQuery items;
    items.SetSql("select glist.g_id as gid, " + table + ".id as id, " + table + ".name as name from glist inner join " +
                 table + " on glist.g_id = " + table + ".g_id where glist.g_type=:k order by glist.g_id, " + table +
                 ".name");
    items.Bind(QStringLiteral("k"), k);
    if (!items.Open()) return Fail(error, items.LastError());
    size_t g = 0;
    for (; !items.Eof(); items.Next()) {
        const QString gid = items.FieldText(QStringLiteral("gid"));
        while (g < groups.size() && groups[g].data.GroupId != gid) ++g;
        if (g == groups.size()) break;
        const QString id = items.FieldText(QStringLiteral("id"));
        groups[g].children.push_back({items.FieldText(QStringLiteral("name")), {gid, id}, {}});
        // Only a non-zero remembered id can be reported as found.
        if (rememberedFound && rememberedId != 0 && id.toLongLong() == rememberedId) *rememberedFound = true;
    }
    SortRuleTree(groups);
    return true;
}

// Searches only item nodes one level below the groups, so a group's ItemId "0" is never matched.
// The pointer points into groups and stays valid only while that vector is unchanged.
const RuleTreeNode* FindNodeById(const QString& itemId, const std::vector<RuleTreeNode>& groups) {
    for (const RuleTreeNode& g : groups)
        for (const RuleTreeNode& i : g.children)
            if (i.data.ItemId == itemId) return &i;
    return nullptr;
}

// ---------------------------------------------------------------- names

namespace {

// Any row returned means the value is in use.
bool ValueTaken(const QString& sql, const SqlParams& params) {
    AdHocQuery q;
    q.SetSql(sql);
    q.Bind(params);
    // A query that fails counts as taken, so a broken table never yields a clashing name.
    if (!q.Open()) return true;
    return !q.Eof();
}

// Tries base first, then base(1), base(2) and so on. For example, if "新建项" is taken and "新建项(1)"
// is free, the result is "新建项(1)".
template <typename Taken>
QString UniqueName(const QString& base, Taken taken) {
    QString candidate = base;
    for (int i = 1; i <= 1000; ++i) {
        if (!taken(candidate)) return candidate;
        candidate = base + QLatin1Char('(') + QString::number(i) + QLatin1Char(')');
    }
    return candidate;
}

}  // namespace

QString UniqueItemName(const QString& table, const QString& base, const QString& column) {
    // A table or column that is not a plain identifier gives back base unchecked, and nothing is
    // spliced into SQL.
    if (!IsIdentifier(table) || !IsIdentifier(column)) return base;
    const QString sql = "select " + column + " from " + table + " where " + column + "=:v";
    return UniqueName(base, [&](const QString& c) { return ValueTaken(sql, {{QStringLiteral("v"), c}}); });
}

// Group names need to be unique only within one kind, since g_type is part of the lookup.
QString UniqueGroupName(const QString& kind, const QString& base) {
    const QString sql = QStringLiteral("select g_name from glist where g_type=:k and g_name=:v");
    return UniqueName(base, [&](const QString& c) {
        return ValueTaken(sql, {{QStringLiteral("k"), kind.toLower()}, {QStringLiteral("v"), c}});
    });
}

// ---------------------------------------------------------------- commands

bool NewRuleGroup(const QString& kind, RuleTreeNode* node, QString* error) {
    // The kind is lower-cased because g_type values are written and matched in lower case
    // throughout this code.
    const QString k = kind.toLower();
    if (RuleTableOf(k).isEmpty()) return Fail(error, QStringLiteral("unknown rule kind"));
    const QString name = UniqueGroupName(k, kNewGroup);
    AdHocQuery q;
    q.SetSql(QStringLiteral("insert into glist (g_name, g_type) values (:n, :k)"));
    q.Bind(QStringLiteral("n"), name);
    q.Bind(QStringLiteral("k"), k);
    if (!q.Exec()) return Fail(error, q.LastError());
    *node = {name, {QString::number(q.LastInsertId().toLongLong()), QStringLiteral("0")}, {}};
    return true;
}

bool NewRuleItem(const QString& kind, const QString& groupId, RuleTreeNode* node, QString* error) {
    const QString table = RuleTableOf(kind);
    // A group id that does not parse as an integer counts as no group selected.
    const auto gid = ParseSqlId(groupId);
    if (table.isEmpty() || !gid) return Fail(error, QStringLiteral("请选择分组"));
    const QString name = UniqueItemName(table, kNewItem, QStringLiteral("name"));
    // A new rule starts with title and content length ranges that let articles through;
    // empty columns would read as 0 to 0 and drop every article.
    QString cols, values;
    if (table == QLatin1String("rule_c")) {
        cols = QStringLiteral(", len_t, lentl");
        values = QStringLiteral(", 1, 255");
    } else if (table == QLatin1String("rule_post")) {
        cols = QStringLiteral(", Len_t_s, Len_t_l, Len_c_s, len_c_l");
        values = QStringLiteral(", 1, 255, 1, 9999999");
    }
    AdHocQuery q;
    // The extra columns and values are fixed texts chosen above; only the name and group are
    // bound.
    q.SetSql("insert into " + table + " (name, g_id" + cols + ") values (:n, :g" + values + ")");
    q.Bind(QStringLiteral("n"), name);
    q.Bind(QStringLiteral("g"), *gid);
    if (!q.Exec()) return Fail(error, q.LastError());
    *node = {name, {QString::number(*gid), QString::number(q.LastInsertId().toLongLong())}, {}};
    return true;
}

bool CopyRuleItem(const QString& kind, const QString& itemId, const QString& baseName, RuleTreeNode* node,
                  QString* error) {
    const QString table = RuleTableOf(kind);
    const auto id = ParseSqlId(itemId);
    // A missing, unparsable or zero id counts as nothing selected.
    if (table.isEmpty() || !id || *id == 0) return Fail(error, QStringLiteral("请选择要复制的项"));
    if (!DM) return Fail(error, QStringLiteral("database is not open"));
    // Every column of the table except id and name is copied, so the copy keeps the source's group
    // and settings.
    const QSqlRecord rec = DM->Conn.record(table);
    QStringList cols;
    for (int i = 0; i < rec.count(); ++i) {
        const QString c = rec.fieldName(i);
        if (c.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 ||
            c.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
            continue;
        // The copy stops before building SQL when a column name is not a plain identifier.
        if (!IsIdentifier(c)) return Fail(error, QStringLiteral("unusual column name: ") + c);
        cols << c;
    }
    // A blank base name falls back to 新建项, and the result is made unique across the table.
    const QString base = IsBlankW(baseName) ? kNewItem : baseName;
    const QString name = UniqueItemName(table, base, QStringLiteral("name"));
    const QString list = cols.join(QLatin1Char(','));
    AdHocQuery q;
    q.SetSql("insert into " + table + " (name," + list + ") select :n," + list + " from " + table + " where id=:id");
    q.Bind(QStringLiteral("n"), name);
    q.Bind(QStringLiteral("id"), *id);
    if (!q.Exec()) return Fail(error, q.LastError());
    // When no row has that id, the insert-select adds no row and gives the same message as an
    // empty selection.
    if (q.RowsAffected() != 1) return Fail(error, QStringLiteral("请选择要复制的项"));
    const qint64 newId = q.LastInsertId().toLongLong();
    // The group is read back from the new row because the copy takes it from the source, not from
    // the caller.
    AdHocQuery g;
    g.SetSql("select g_id from " + table + " where id=:id");
    g.Bind(QStringLiteral("id"), newId);
    if (!g.Open() || g.Eof()) return Fail(error, g.LastError());
    *node = {name, {g.FieldText(QStringLiteral("g_id")), QString::number(newId)}, {}};
    return true;
}

DeleteResult DeleteRuleGroup(const QString& kind, const TNData& node, QString* error) {
    const QString table = RuleTableOf(kind);
    // A node with an empty or "0" ItemId is a group; otherwise the item itself is deleted.
    const bool isGroup = node.ItemId.isEmpty() || node.ItemId == u"0";
    const auto id = ParseSqlId(isGroup ? node.GroupId : node.ItemId);
    if (table.isEmpty() || !id) {
        Fail(error, QStringLiteral("no such node"));
        return DeleteResult::Failed;
    }
    AdHocQuery q;
    if (isGroup) {
        q.SetSql("select top 1 id from " + table + " where g_id=:g");
        q.Bind(QStringLiteral("g"), *id);
        if (!q.Open()) {
            Fail(error, q.LastError());
            return DeleteResult::Failed;
        }
        // A group that still holds rules is refused with GroupNotEmpty and nothing is deleted.
        if (!q.Eof()) return DeleteResult::GroupNotEmpty;
        q.SetSql(QStringLiteral("delete * from glist where g_id=:g"));
        q.Bind(QStringLiteral("g"), *id);
    } else {
        q.SetSql("delete * from " + table + " where id=:id");
        q.Bind(QStringLiteral("id"), *id);
    }
    if (!q.Exec()) {
        Fail(error, q.LastError());
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

bool MoveRuleItem(const QString& kind, const QString& itemId, const QString& groupId, QString* error) {
    const QString table = RuleTableOf(kind);
    const auto id = ParseSqlId(itemId);
    const auto gid = ParseSqlId(groupId);
    // Both ids must parse. Whether the group exists is not checked here.
    if (table.isEmpty() || !id || !gid) return Fail(error, QStringLiteral("no such node"));
    AdHocQuery q;
    q.SetSql("update " + table + " set g_id=:g where id=:id");
    q.Bind(QStringLiteral("g"), *gid);
    q.Bind(QStringLiteral("id"), *id);
    if (!q.Exec()) return Fail(error, q.LastError());
    return true;
}

QString CheckRuleRename(const QString& kind, const TNData& node, const QString& oldText, const QString& newText,
                        QString* name, bool* unchanged) {
    // The trimmed name is handed back through name even when the check fails.
    const QString s = TrimW(newText);
    if (name) *name = s;
    if (unchanged) *unchanged = (s == oldText);
    // An unchanged name returns no message and skips the duplicate check, so a node never clashes
    // with itself.
    if (s == oldText) return QString();
    if (s.isEmpty()) return QStringLiteral("名称不能为空");
    if (ContainsAnyKeyword(s, u"< > = [ ] / @ %"))
        return QStringLiteral("名称不能含有“< > [ ] = / @ %”等符号");
    const bool isGroup = node.ItemId.isEmpty() || node.ItemId == u"0";
    bool taken;
    if (isGroup) {
        // A group name is checked only against groups of the same kind.
        taken = ValueTaken(QStringLiteral("select g_name from glist where g_type=:k and g_name=:v"),
                           {{QStringLiteral("k"), kind.toLower()}, {QStringLiteral("v"), s}});
    } else {
        const QString table = RuleTableOf(kind);
        // An item name is checked across the whole rule table, and an unknown kind counts as
        // taken.
        taken = table.isEmpty() || ValueTaken("select name from " + table + " where name=:v", {{QStringLiteral("v"), s}});
    }
    return taken ? QStringLiteral("名称不能重复") : QString();
}

// Writes the name as given without checking it; CheckRuleRename gives the checks and the trimmed
// name.
bool RenameRuleGroup(const QString& groupId, const QString& name, QString* error) {
    const auto gid = ParseSqlId(groupId);
    if (!gid) return Fail(error, QStringLiteral("no such group"));
    AdHocQuery q;
    q.SetSql(QStringLiteral("update glist set g_name=:n where g_id=:g"));
    q.Bind(QStringLiteral("n"), name);
    q.Bind(QStringLiteral("g"), *gid);
    if (!q.Exec()) return Fail(error, q.LastError());
    return true;
}

// ---------------------------------------------------------------- rule text

QString ExportRuleText(const QSqlRecord& row, const QString& kind, bool includeSecrets) {
    const QString word = RuleKindWord(kind);
    // An unknown kind or an empty row gives an empty text.
    if (word.isEmpty() || row.isEmpty()) return QString();
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    out += "# " + RuleTextMarker(kind) + crlf;
    out += "# " + word + "规则名称：" + row.value(QStringLiteral("name")).toString() + crlf;
    out += "# 版本号：" + CurrentSchemaVersion + crlf;
    out += "# 生成时间：" + CurrentLocalTime().toString(QStringLiteral("yyyy-M-d H:mm:ss")) + crlf;
    out += "#" + crlf;
    // The first field is left out. Every other field gets a block even when its content is empty.
    for (int i = 1; i < row.count(); ++i) {
        const QString col = row.fieldName(i);
        const QString lower = col.toLower();
        const QVariant v = row.value(i);
        QString text;
        // Null values and withheld secret columns become empty text, but their blocks are still
        // written.
        if (!v.isNull() && (includeSecrets || !IsRuleSecretColumn(col))) {
            if (IsRuleYesNoColumn(col))
                text = v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
            else
                text = v.toString();
        }
        // The text is converted to GBK bytes, then encoded with EncodeRuleBase64 between tags
        // named by the lower-cased column. The result looks like "[getall]", CRLF, the encoded
        // text, CRLF, "[/getall]", CRLF.
        out += "[" + lower + "]" + crlf + EncodeRuleBase64(QByteArray::fromStdString(WideToGbk(text))) + crlf +
               "[/" + lower + "]" + crlf;
    }
    return out;
}

QString ExportRuleText(const QString& kind, const QString& itemId, bool includeSecrets) {
    const QString table = RuleTableOf(kind);
    const auto id = ParseSqlId(itemId);
    // An unknown kind or an id that does not parse gives an empty text, as does a missing row
    // below.
    if (table.isEmpty() || !id) return QString();
    AdHocQuery q;
    q.SetSql("select * from " + table + " where id=:id");
    q.Bind(QStringLiteral("id"), *id);
    if (!q.Open() || q.Eof()) return QString();
    QSqlRecord rec;
    // The query's fields are copied into a record in the query's field order, so the export above
    // sees the same column order.
    for (const QString& name : q.FieldNames()) {
        QSqlField f(name);
        f.setValue(q.Field(name));
        rec.append(f);
    }
    return ExportRuleText(rec, kind, includeSecrets);
}

}  // namespace mk
