// Posting-rule editor decisions: parameter grid, name checks, lists and switches.
#include "config/post_logic.h"

#include "platform/text.h"
#include "text/tags.h"
#include "text/texthelpers.h"
#include "text/valuetags.h"

namespace mk {

// Pairs each name block with the content block at the same index. contents.value(i) gives an empty
// value when there are fewer contents than names, so the row count always follows the names.
std::vector<ParaRow> ReadParaRows(const QString& paralistvalue) {
    QStringList names, contents;
    SplitBlocks(paralistvalue, names, contents);
    std::vector<ParaRow> rows;
    for (qsizetype i = 0; i < names.size(); ++i) rows.push_back({names[i], contents.value(i)});
    return rows;
}

// Writes one name=value line per row, with a CRLF, "<%~%>", CRLF between rows. For example, rows
// {a,1} and {b,x} give "a=1\r\n<%~%>\r\nb=x". ParseParaText reads this form back, multi-line
// values included.
QString ParaExportText(const std::vector<ParaRow>& rows) {
    QStringList parts;
    for (const ParaRow& r : rows) parts << r.name + '=' + r.value;
    return TrimW(parts.join(QStringLiteral("\r\n<%~%>\r\n")));
}

std::vector<ParaRow> ParseParaText(const QString& text, QString* error) {
    std::vector<ParaRow> rows;
    const auto add = [&](const QString& name, const QString& value) {
        if (!name.isEmpty()) rows.push_back({name, value});
    };
    // The text takes the first branch whenever it contains the separator anywhere; otherwise each
    // line is one name=value row.
    const QString sep = QStringLiteral("<%~%>");
    if (text.contains(sep, Qt::CaseInsensitive)) {
        QString t = text;
        // Tracing "a=1\r\n<%~%>\r\nb=x": this step gives "a=1<%~%>\r\nb=x". The next gives
        // "a=1<%~%><%br%>b=x". The split gives "a=1" and "<%br%>b=x". Removing <%br%> from the
        // name then leaves "b", while CRLFs inside a value are restored.
        t.replace(QStringLiteral("\r\n") + sep, sep, Qt::CaseInsensitive);
        t.replace(QStringLiteral("\r\n"), QStringLiteral("<%br%>"), Qt::CaseInsensitive);
        for (const QString& piece : t.split(sep, Qt::SkipEmptyParts, Qt::CaseInsensitive)) {
            // Splits at the first '=', so a value may itself contain '='. A piece without '='
            // becomes a name with an empty value.
            const qsizetype eq = piece.indexOf('=');
            const QString name = eq < 0 ? piece : piece.left(eq);
            QString value = eq < 0 ? QString() : piece.mid(eq + 1);
            value.replace(QStringLiteral("<%br%>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
            add(QString(name).remove(QStringLiteral("<%br%>"), Qt::CaseInsensitive), value);
        }
    } else {
        for (const QString& line : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            add(eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1));
        }
    }
    // Any one bad name rejects the whole import: the result is empty and *error gets "fault：name".
    // An empty result with *error untouched means the text held no names at all.
    for (const ParaRow& r : rows) {
        const QString fault = CheckGridParaName(TrimW(r.name));
        if (!fault.isEmpty()) {
            if (error) *error = fault + QStringLiteral("：") + r.name;
            return {};
        }
    }
    return rows;
}

QString CheckGridParaName(const QString& name) {
    // The grid's set also forbids backslash and comma, which CheckPostFieldName allows, but it
    // allows '@'. A '=' in a grid name would split it wrongly on re-import, since ParseParaText
    // cuts at the first '='. An empty return means the name is accepted.
    if (ContainsAnyKeyword(name, u"% < > = / \\ ' ,"))
        return QStringLiteral("参数名不能含有“% < > = / \\ ' ,”等符号");
    return {};
}

QString CheckPostFieldName(const QString& name) {
    if (ContainsAnyKeyword(name, u"< > = / @ % '")) return QStringLiteral("名称不能含有“< > = / @ % ' ”等符号");
    return {};
}

ParaSaveResult SaveParaRows(const std::vector<ParaRow>& rows, const PostParaNames& names) {
    ParaSaveResult r;
    QStringList seen;
    // Returns a copy of r with the accumulated lists cleared. Column 0 points at the name and 1 at
    // the value. The message ends with the 1-based row, so a blank name in the third row gives row
    // 2 and "…请修改第3项".
    const auto refuse = [&](int row, int column, const QString& msg) {
        r.row = row;
        r.column = column;
        r.message = msg + QString::number(row + 1) + QStringLiteral("项");
        r.paralist.clear();
        r.paralistvalue.clear();
        return r;
    };
    for (int i = 0; i < int(rows.size()); ++i) {
        const QString name = TrimW(rows[size_t(i)].name);
        const QString& value = rows[size_t(i)].value;
        if (name.isEmpty()) return refuse(i, 0, QStringLiteral("发布项参数名不能为空，请修改第"));
        if (!CheckGridParaName(name).isEmpty())
            return refuse(i, 0, CheckGridParaName(name) + QStringLiteral("，请修改第"));
        // These comparisons are case-sensitive, while the duplicate check below ignores case, so
        // "Title" and "title" count as the same row.
        if (name == TrimW(names.user)) return refuse(i, 0, QStringLiteral("用户参数不能在此设置，请修改第"));
        if (name == TrimW(names.password)) return refuse(i, 0, QStringLiteral("密码参数不能在此设置，请修改第"));
        if (name == TrimW(names.files)) return refuse(i, 0, QStringLiteral("文件列表参数不能在此设置，请修改第"));
        if (seen.contains(name, Qt::CaseInsensitive))
            return refuse(i, 0, QStringLiteral("发布项参数名不能重复，请修改第"));
        if (TrimW(value).isEmpty()) {
            const QString builtIn = name == TrimW(names.title)     ? QStringLiteral("标题")
                                    : name == TrimW(names.content) ? QStringLiteral("正文")
                                    : name == TrimW(names.url)     ? QStringLiteral("文章网址")
                                                                   : QString();
            if (!builtIn.isEmpty())
                return refuse(i, 1, QStringLiteral("参数") + builtIn + QStringLiteral("的取值不能为空，请修改第"));
        }
        // Each value is stored between <@name@> and this closing tag, so a value containing the
        // tag would end its block early. "<%~%>" is the export separator, so a value containing it
        // would split on re-import. For example, row {kw,"a b"} stores "<@kw@>a b<@/kw@>\r\n". An
        // empty rows vector gives ok with empty lists.
        const QString closing = "<@/" + name + "@>";
        if (value.contains(QStringLiteral("<%~%>")) || value.contains(closing, Qt::CaseInsensitive))
            return refuse(i, 1, QStringLiteral("参数取值不能含有“<%~%>”或“") + closing + QStringLiteral("”，请修改第"));
        seen << name;
        r.paralist += name + QStringLiteral("\r\n");
        r.paralistvalue += "<@" + name + "@>" + value + closing + QStringLiteral("\r\n");
    }
    r.ok = true;
    return r;
}

QString TidyFtpServer(const QString& server) {
    QString s = TrimW(server);
    for (const char* scheme : {"ftp://", "http://", "https://"})
        if (s.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return s.mid(qsizetype(qstrlen(scheme)));
    return s;
}

QString TidyReferer(const QString& referer) { return FirstLineTrimmed(referer); }

// Trims every line, drops the blank ones and rejoins them with CRLF: "a \n\n b" gives "a\r\nb".
QString TidyListLines(const QString& text) {
    QStringList out;
    for (const QString& line : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n')) {
        const QString t = TrimW(line);
        if (!t.isEmpty()) out << t;
    }
    return out.join(QStringLiteral("\r\n"));
}

// A blank text gives whenBlank with *ok true. A non-number or anything outside 1..65535 gives
// whenBlank with *ok false. For example, "8080" gives 8080, and "70000" gives whenBlank with *ok
// false. whenBlank itself is not range-checked.
int PortValue(const QString& text, int whenBlank, bool* ok) {
    const QString t = TrimW(text);
    bool good = true;
    int v = whenBlank;
    if (!t.isEmpty()) {
        v = t.toInt(&good);
        good = good && v >= 1 && v <= 65535;
    }
    if (ok) *ok = good;
    return good ? v : whenBlank;
}

const std::vector<ListChoice>& CodePageChoices() {
    // The stored values do not follow list order (8 sits at position 3, 3 at position 4), so a
    // stored code must be mapped to a combo position through ChoiceIndex.
    static const std::vector<ListChoice> list = {
        {"不使用", 0},
        {"使用UTF-8", 1},
        {"简体(gb2312)转繁体(big5)", 2},
        {"简体(gb2312)转繁体UTF-8", 8},
        {"繁体(big5)转简体(gb2312)", 3},
        {"繁体(big5)转繁体UTF-8", 4},
        {"繁体(big5)转简体UTF-8", 9},
        {"日文(JIS)转UTF-8", 5},
        {"日文(Shift-JIS)转UTF-8", 6},
        {"日文(EUC)转UTF-8", 7},
    };
    return list;
}

const std::vector<ListChoice>& TranslationChoices(int service) {
    static const std::vector<ListChoice> google = {
        {"不翻译", 0},         {"中文到英文", 1},     {"英文到简体中文", 2}, {"英文到繁体中文", 3},
        {"中文到简体中文", 4}, {"中文到繁体中文", 5}, {"中文到日文", 6},     {"日文到中文", 7},
    };
    static const std::vector<ListChoice> youdao = {
        {"不翻译", 0}, {"中文到英文", 1}, {"英文到中文", 2}, {"中文到日文", 6}, {"日文到中文", 7},
    };
    // Service 1 gets the shorter list, and any other service gets the longer one. Shared values
    // sit at different positions: 6 is position 6 in the long list but 3 in the short one. A value
    // such as 3 is absent from the short list, so ChoiceIndex returns -1 for it.
    return service == 1 ? youdao : google;
}

int ChoiceIndex(const std::vector<ListChoice>& list, int value) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].value == value) return int(i);
    return -1;
}

// Reply posting and login posting exclude each other. If both are stored on, reply wins when
// shown. The enable flags for the reply address and the login fields copy the switches.
PostSwitchState PostSwitchesShown(bool isreply, bool isloginpost) {
    PostSwitchState s;
    s.isreply = isreply;
    s.isloginpost = isloginpost && !isreply;
    s.urlReplyOn = s.isreply;
    s.loginFieldsOn = s.isloginpost;
    return s;
}

// Turning one switch on turns the other off, and turning one off leaves the other as it was. Any
// `which` other than "isreply" is taken as the login switch. For example, from {isreply on},
// clicking the login switch on gives isreply off, urlReplyOn false and loginFieldsOn true.
PostSwitchState PostSwitchClicked(const PostSwitchState& before, const QString& which, bool on) {
    PostSwitchState s = before;
    if (which == u"isreply") {
        s.isreply = on;
        if (on) s.isloginpost = false;
    } else {
        s.isloginpost = on;
        if (on) s.isreply = false;
    }
    s.urlReplyOn = s.isreply;
    s.loginFieldsOn = s.isloginpost;
    return s;
}

}  // namespace mk
