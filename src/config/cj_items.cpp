// Data-item options, restrictions, names and block rewrites of the collection-rule editor.
#include "config/cj_items.h"

#include "config/cj_fields.h"
#include "config/cj_pages.h"
#include "platform/text.h"
#include "storage/records.h"
#include "text/tagmaker.h"
#include "text/tags.h"
#include "text/texthelpers.h"

#include <QRegularExpression>

namespace mk {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Option flags are written as -1 for on and 0 for off.
QString Flag(bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); }

// An empty text piece is written as a single space.
QString OrBlank(const QString& s) { return s.isEmpty() ? QStringLiteral(" ") : s; }

}  // namespace

CjItemOptions ParseItemOptions(const QString& block) {
    // The tidy group and the extension come back trimmed; the flags stay as ParseItemOptionPieces
    // reads them.
    CjItemOptions o = ParseItemOptionPieces(block);
    o.tidyGroup = TrimW(o.tidyGroup);
    o.ext = TrimW(o.ext);
    return o;
}

QString ItemOptionsText(const CjItemOptions& o) {
    // Ten pieces in a fixed order. With everything off and no group or extension, the result is
    // "0,0,0, ,0, ,0,0,0,0".
    return QStringList{Flag(o.global), Flag(o.down),   Flag(o.isurl),          OrBlank(o.tidyGroup), Flag(o.fake),
                       OrBlank(TrimW(o.ext)), Flag(o.issp), Flag(o.trim), Flag(o.notNull), Flag(o.decode)}
        .join(QLatin1Char(','));
}

bool IsFixedItem(const QString& name) {
    // Exact, case-sensitive match against the four built-in item names.
    return name == u"标题" || name == u"正文" || name == u"缩略图" || name == u"文章网址";
}

CjItemEnabling ItemEnablingFor(const QString& name) {
    CjItemEnabling e;
    // Other items keep every control usable. The four built-ins lock their name and, per name, the
    // options that do not apply to them.
    if (!IsFixedItem(name)) return e;
    e.name = false;
    if (name == u"标题") e.isurl = e.down = e.issp = e.notNull = false;
    if (name == u"正文") e.isurl = e.notNull = false;
    if (name == u"缩略图") e.down = e.global = e.issp = false;
    if (name == u"文章网址") e.global = e.issp = e.notNull = e.rule = false;
    return e;
}

QString NextItemName(const QStringList& names) { return NextFreeName(QStringLiteral("数据项"), names); }

QString RemoveBlocks(const QString& text, const QString& name) {
    const QString open = QStringLiteral("<@") + name + QStringLiteral("@>");
    const QString close = QStringLiteral("<@/") + name + QStringLiteral("@>");
    QString out = text;
    for (;;) {
        // Names match case-insensitively, and the close tag is searched only after its open tag.
        // The loop stops at the first open tag with no close after it. Example with name "a":
        // "x\r\n<@A@>1<@/a@>\r\ny" becomes "x\r\ny".
        const qsizetype a = out.indexOf(open, 0, Qt::CaseInsensitive);
        if (a < 0) break;
        const qsizetype b = out.indexOf(close, a + open.size(), Qt::CaseInsensitive);
        if (b < 0) break;
        qsizetype end = b + close.size();
        if (out.mid(end, 2) == u"\r\n") end += 2;  // its separator goes with it: no blank lines pile up
        out.remove(a, end - a);
    }
    return out;
}

QString RewriteBlock(const QString& text, const QString& oldName, const QString& newName, const QString& content) {
    QString rest = RemoveBlocks(TrimW(text), oldName);
    // Under a new name, blocks already holding that name go too, so the rename leaves one block of
    // it. A change of case alone needs only the first removal.
    if (newName.compare(oldName, Qt::CaseInsensitive) != 0) rest = RemoveBlocks(rest, newName);
    // The new block goes at the end. The outer trim drops the leading CR LF when nothing else is
    // left, so an empty text renamed to b with content x gives "<@b@>x<@/b@>".
    return TrimW(TrimW(rest) + kCrLf + QStringLiteral("<@") + newName + QStringLiteral("@>") + content +
                 QStringLiteral("<@/") + newName + QStringLiteral("@>"));
}

QString ItemNamesText(const QStringList& list) {
    QString s;
    // Each name is followed by CR LF, the last one included; an empty list gives an empty text.
    for (const QString& l : list) s += l + kCrLf;
    return s;
}

CjItemSave SaveItemBlocks(CjItemColumns& cols, QStringList& list, int row, const QString& name,
                          const QString& pattern, const CjItemOptions& options) {
    CjItemSave r;
    // A row outside the list returns saved as false with no message.
    if (row < 0 || row >= list.size()) return r;
    r.name = TrimW(name);
    if (r.name.isEmpty()) {
        r.message = QStringLiteral("采集项名称不能为空");
        return r;
    }
    for (int i = 0; i < list.size(); ++i)
        if (i != row && list[i].compare(r.name, Qt::CaseInsensitive) == 0) {
            r.message = QStringLiteral("采集项名称重复，请修改");
            return r;
        }
    // Every check runs before anything changes, so a refused save changes nothing.
    if (ContainsAnyKeyword(r.name, u"< > = [ ] / @ % '")) {
        r.message = QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号");
        return r;
    }
    // The extension sits in the comma-joined option list: a comma would shift the pieces.
    if (ContainsAnyKeyword(options.ext, u"< > . = [ ] / @ % ' ,")) {
        r.message = QStringLiteral("名称不能含有“< > . [ ] = / @ % ' ”等符号");
        return r;
    }
    const PatternExit e = CheckPatternOnExit(pattern);
    if (!e.ok) {
        r.message = QStringLiteral("数据项采集规则标记使用错误，请修改");
        r.start = e.start;
        r.length = e.length;
        return r;
    }
    // The list row changes before the names text is built, so userparaname already holds the new
    // name. The pattern is stored as passed, not in its trimmed form.
    const QString old = list[row];
    list[row] = r.name;
    cols.userpararule = RewriteBlock(cols.userpararule, old, r.name, pattern);
    cols.userparaflag = RewriteBlock(cols.userparaflag, old, r.name, ItemOptionsText(options));
    cols.userparaname = ItemNamesText(list);
    r.saved = true;
    return r;
}

int DeleteItems(CjItemColumns& cols, QStringList& list, const QList<bool>& ticked) {
    QString rule = cols.userpararule;
    QString flag = cols.userparaflag;
    int count = 0;
    // The walk goes from the last row up and stops at the first built-in item, so built-ins and
    // every row above them are never removed. Rows past the end of ticked count as unticked.
    // Walking backwards keeps the indices of rows not yet visited valid while rows are removed.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (IsFixedItem(list[i])) break;
        if (i < ticked.size() && ticked[i]) {
            rule = RemoveBlocks(rule, list[i]);
            flag = RemoveBlocks(flag, list[i]);
            list.removeAt(i);
            ++count;
        }
    }
    // When nothing was ticked, the columns are left untouched.
    if (count == 0) return 0;
    cols.userpararule = TrimW(rule);
    cols.userparaflag = TrimW(flag);
    cols.userparaname = ItemNamesText(list);
    return count;
}

bool ItemOnAPage(const QString& pagesitem, const QString& name) {
    static const QRegularExpression marks(QStringLiteral("<@[\\s\\S]*?@>"));
    QString plain = pagesitem;
    // Every <@...@> mark is stripped with a shortest match. The remaining names of all pages'
    // lists are then compared together, trimmed and case-insensitively.
    plain.remove(marks);
    for (const QString& l : MemoLines(plain))
        if (TrimW(l).compare(TrimW(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Case-insensitive substring test.
bool TagAlreadyThere(const QString& text, const QString& tag) { return text.contains(tag, Qt::CaseInsensitive); }

}  // namespace mk

namespace mk {

QString PatternFromMemo(const QString& memoText) {
    // Ends a pattern with CR LF unless it is empty or already ends that way: "a" becomes "a\r\n".
    return memoText.isEmpty() || memoText.endsWith(u"\r\n") ? memoText : memoText + QStringLiteral("\r\n");
}

}  // namespace mk
