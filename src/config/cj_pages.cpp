// Page-level and tidy-group saves, deletions, copies and presets of the collection-rule editor.
#include "config/cj_pages.h"

#include "config/cj_items.h"
#include "platform/text.h"
#include "storage/records.h"
#include "text/codec.h"
#include "text/tags.h"
#include "text/texthelpers.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace mk {

namespace {

// Joins names and item lines; ParseTidyGroup also swaps it for a marker so line breaks inside
// cells survive the split.
const QString kCrLf = QStringLiteral("\r\n");
// Stored group text opens with this separator and ends every pair with it, e.g.
// <%~%>a<%=%>b<%~%>c<%=%>d<%~%>.
const QString kSep = QStringLiteral("<%~%>");
// Splits a pair at its first occurrence only, so the find may not hold it but the replacement may.
const QString kEq = QStringLiteral("<%=%>");

// The row's own entry is skipped, so saving under its current name, or a case change of it,
// passes. Example: {"A", "b"}, row 0, name "B" matches index 1 and returns true.
bool TakenElsewhere(const QStringList& list, int row, const QString& name) {
    for (int i = 0; i < list.size(); ++i)
        if (i != row && list[i].compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

// Counts up from 1 until prefix + n is missing, compared with case. Example: 新页面1 and 新页面2 present
// gives 新页面3. The bare prefix is never returned.
QString NextFreeName(const QString& prefix, const QStringList& names) {
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!names.contains(name)) return name;
    }
}

QStringList UnassignedItems(const QString& userparaname, const QString& pagesitem) {
    QStringList out;
    // Each line is trimmed, blank lines are dropped, and repeated names are kept as often as they
    // appear.
    for (const QString& line : MemoLines(userparaname)) {
        const QString n = TrimW(line);
        if (!n.isEmpty() && !ItemOnAPage(pagesitem, n)) out << n;
    }
    return out;
}

CjBlockSave SavePageBlocks(CjPageColumns& cols, QStringList& levels, int row, const QString& name,
                           const QStringList& items, const QString& rule, const QString& url) {
    CjBlockSave r;
    // A row outside the list returns saved false with an empty message, so the caller sees neither
    // a save nor a refusal.
    if (row < 0 || row >= levels.size()) return r;
    r.name = TrimW(name);
    // The checks run in this order and the first failure sets the message; levels and cols stay
    // untouched until all pass.
    if (r.name.isEmpty()) {
        r.message = QStringLiteral("页面名称不能为空");
    } else if (WideToGbk(r.name).size() > 20) {
        r.message = QStringLiteral("页面名称不能超过20字节");
    } else if (TakenElsewhere(levels, row, r.name)) {
        r.message = QStringLiteral("页面名称重复，请修改");
    } else if (ContainsAnyKeyword(r.name, u"< > = [ ] / @ % '")) {
        r.message = QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号");
    }
    if (!r.message.isEmpty()) return r;
    // The old name is kept because RewriteBlock finds each column's block by it and renames the
    // block.
    const QString old = levels[row];
    levels[row] = r.name;
    QStringList names;
    for (const QString& i : items)
        if (!IsBlankW(i)) names << TrimW(i);
    // The level's item list is sorted as the user sees it: Chinese collation order.
    static const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // All three block columns get the same rename, so a level's items, pattern and address stay
    // under one name.
    cols.pagesitem = RewriteBlock(cols.pagesitem, old, r.name, names.join(kCrLf));
    cols.pagesrule = RewriteBlock(cols.pagesrule, old, r.name, rule);
    cols.pagesurl = RewriteBlock(cols.pagesurl, old, r.name, TrimW(url));
    // Rebuilt from the whole list, so the column follows the list's order.
    cols.pagesname = ItemNamesText(levels);
    r.saved = true;
    return r;
}

QString DeleteLastLevel(CjPageColumns& cols, QStringList& levels, int row) {
    // This check comes first, so a single level is refused even with no row chosen.
    if (levels.size() <= 1) return QStringLiteral("不能删除唯一的页面");
    if (row < 0 || row >= levels.size()) return QStringLiteral("没有选择要删除的页面");
    // Any valid row but the last returns an empty message with nothing changed, the same answer as
    // a deletion.
    if (row != levels.size() - 1) return QString();
    const QString name = levels[row];
    // TrimW removes what the block removal leaves at the ends.
    cols.pagesrule = TrimW(RemoveBlocks(cols.pagesrule, name));
    cols.pagesurl = TrimW(RemoveBlocks(cols.pagesurl, name));
    cols.pagesitem = TrimW(RemoveBlocks(cols.pagesitem, name));
    levels.removeAt(row);
    cols.pagesname = ItemNamesText(levels);
    return QString();
}

std::vector<TidyPair> ParseTidyGroup(const QString& content) {
    static const QRegularExpression br(QStringLiteral("<%br%>"), QRegularExpression::CaseInsensitiveOption);
    std::vector<TidyPair> out;
    // CR LF becomes <%br%> before the split and comes back per cell; the marker matches ignoring
    // case, so a typed <%BR%> also turns into CR LF.
    QString text = TrimW(content);
    text.replace(kCrLf, QStringLiteral("<%br%>"));
    for (const QString& piece : SplitText(text, kSep)) {
        const qsizetype eq = piece.indexOf(kEq);
        // A piece without kEq, such as an empty one, makes no pair.
        if (eq < 0) continue;
        QString find = piece.left(eq);
        QString repl = piece.mid(eq + kEq.size());
        find.replace(br, kCrLf);
        repl.replace(br, kCrLf);
        out.emplace_back(find, repl);
    }
    return out;
}

CjBlockSave SaveTidyGroupBlocks(QString& zhengliname, QString& zhengliitem, QStringList& groups, int row,
                                const QString& name, const std::vector<TidyPair>& pairs) {
    CjBlockSave r;
    if (row < 0 || row >= groups.size()) return r;
    r.name = TrimW(name);
    if (r.name.isEmpty()) {
        r.message = QStringLiteral("整理组名称不能为空");
        return r;
    }
    if (TakenElsewhere(groups, row, r.name)) {
        r.message = QStringLiteral("整理组名称重复，请修改");
        return r;
    }
    // The name is stored in a block marker and in the items' comma-joined option lists.
    if (ContainsAnyKeyword(r.name, u"< > = [ ] / @ % ' ,")) {
        r.message = QStringLiteral("名称不能含有“< > [ ] = / @ % ' , ”等符号");
        return r;
    }
    // Each pair is appended as find + kEq + repl + kSep after this leading kSep.
    QString text = kSep;
    for (int i = 0; i < int(pairs.size()); ++i) {
        const auto& [find, repl] = pairs[size_t(i)];
        // badRow is 0-based while the message counts from 1; an empty replacement is allowed.
        if (find.isEmpty()) {
            r.message = QStringLiteral("规则不能为空，请修改第%1条替换规则").arg(i + 1);
            r.badRow = i;
            return r;
        }
        // A cell holding a separator would read back as other pairs.
        if (find.contains(kSep) || repl.contains(kSep) || find.contains(kEq)) {
            r.message = QStringLiteral("规则中不能含有“<%~%>”，替换规则中不能含有“<%=%>”，请修改第%1条替换规则").arg(i + 1);
            r.badRow = i;
            return r;
        }
        const QString pair = find + kEq + repl + kSep;
        // A repeated pair is skipped, compared ignoring case; kSep before it matches whole pairs
        // only. Example: (a, x) then (A, X) stores just the first.
        if (!text.contains(kSep + pair, Qt::CaseInsensitive)) text += pair;
    }
    const QString old = groups[row];
    groups[row] = r.name;
    zhengliname = TrimW(groups.join(kCrLf));
    zhengliitem = RewriteBlock(zhengliitem, old, r.name, text);
    r.saved = true;
    return r;
}

QString CopyTidyGroup(QString& zhengliname, QString& zhengliitem, QStringList& groups, int row) {
    if (row < 0 || row >= groups.size()) return QString();
    const QString content = BlockContent(groups[row], zhengliitem);
    QString name = QStringLiteral("复制于") + groups[row];
    // With 复制于A taken the copy is 复制于A1, or 复制于A2 if that is taken too; the test is
    // case-sensitive.
    if (groups.contains(name)) name = NextFreeName(name, groups);
    groups << name;
    // The block goes at the end of the items column and the name at the end of the list, so the
    // copy is the last row.
    zhengliitem += kCrLf + QStringLiteral("<@") + name + QStringLiteral("@>") + content + QStringLiteral("<@/") + name +
                   QStringLiteral("@>");
    zhengliname = groups.join(kCrLf);
    return name;
}

void DeleteTidyGroup(QString& zhengliname, QString& zhengliitem, QStringList& groups, int row) {
    if (row < 0 || row >= groups.size()) return;
    // The blocks are removed under the name before the name leaves the list.
    zhengliitem = TrimW(RemoveBlocks(zhengliitem, groups[row]));
    groups.removeAt(row);
    zhengliname = groups.join(kCrLf);
}

QStringList TidyPresetFinds(int preset) {
    static const QStringList single = {
        QStringLiteral("<<%var%>>"),                                  // 2
        QStringLiteral("<a<%var%>>\r\n</a>"),                         // 3
        QStringLiteral("<t<%var%>>\r\n</t<%var%>>"),                  // 4
        QStringLiteral("<table<%var%></table>"),                      // 5
        QStringLiteral("<div<%var%>>\r\n</div>"),                     // 6
        QStringLiteral("<div<%var%></div>"),                          // 7
        QStringLiteral("<script<%var%></script>"),                    // 8
        QStringLiteral(" on<%var%>=\"<%var%>\""),                     // 9
        QStringLiteral("<select<%var%></select>"),                    // 10
        QStringLiteral("<form<%var%></form>"),                        // 11
        QStringLiteral("<input<%var%>>"),                             // 12
        QStringLiteral("<textarea<%var%></textarea>"),                // 13
        QStringLiteral("<iframe<%var%></iframe>"),                    // 14
        QStringLiteral("<object<%var%></object>"),                    // 15
        QStringLiteral("<font<%var%>>\r\n</font>"),                   // 16
    };
    // Each entry gives one find per non-empty line, so preset 2 adds <a<%var%>> and </a>.
    auto rows = [](const QString& text) {
        QStringList out;
        for (const QString& l : MemoLines(text))
            if (!l.isEmpty()) out << l;
        return out;
    };
    if (preset == 0) {
        QStringList out;
        // Twelve entries in this order, leaving out labels 5 and 7; p - 2 turns a label into an
        // index.
        for (int p : {14, 8, 10, 12, 13, 15, 11, 4, 6, 3, 16, 9}) out += rows(single[p - 2]);
        return out;
    }
    // Preset p from 1 to 15 is single[p - 1], labelled p + 1; any other number adds nothing.
    if (preset < 1 || preset > single.size()) return {};
    return rows(single[preset - 1]);
}

QString TidyGroupExportText(const QString& zhengliitem, const QString& name) {
    QString text = BlockContent(name, zhengliitem);
    static const QRegularExpression sep(QStringLiteral("<%~%>"), QRegularExpression::CaseInsensitiveOption);
    // Each separator gets its own line and TrimW strips the outer breaks: <%~%>a<%=%>b<%~%>
    // becomes <%~%>, a<%=%>b, <%~%> on three lines.
    text.replace(sep, QStringLiteral("\r\n<%~%>\r\n"));
    return TrimW(text);
}

}  // namespace mk
