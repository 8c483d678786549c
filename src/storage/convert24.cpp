// Conversion of posting and collection rules written before version 2.4, on plain texts,
// and the upgrade of old exported rule texts built on it.
#include "storage/convert24.h"

#include "common/version.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/regex.h"
#include "text/tagmaker.h"

#include <QStringList>
#include <optional>

namespace mk {

const QString ReplyOnlyBlock = QStringLiteral("<@mkreply@><[mkreply]><@/mkreply@>");

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kContentItem = QStringLiteral("正文");
const QString kReplyField = QStringLiteral("mkreply");

QString Block(const QString& name, const QString& value) {
    return "<@" + name + "@>" + value + "<@/" + name + "@>";
}

// Trimmed lines of a memo, split at the first "=" into a trimmed name and the rest.
struct NameValue {
    QString name;
    QString value;
};

QList<NameValue> NameValueLines(const QString& memo) {
    QList<NameValue> out;
    for (const QString& raw : memo.split(QLatin1Char('\n'))) {
        const QString line = TrimW(raw);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;  // a line without "=" has no name part
        out.append({TrimW(QStringView(line).left(eq)), line.mid(eq + 1)});
    }
    return out;
}

}  // namespace

std::optional<PostConversion> ConvertPostRule(const OldPostFields& old) {
    const QString present = TrimW(old.paralistvalue);
    const bool replyOnly = present == ReplyOnlyBlock;
    if (!present.isEmpty() && !replyOnly) return std::nullopt;

    QString p, v;
    for (const NameValue& nv : NameValueLines(old.paralist)) {
        const QString field = TrimW(nv.value);
        if (nv.name.isEmpty() || field.isEmpty()) continue;
        p += field + kCrLf;
        v += Block(field, MakeTag(nv.name, "data"));
    }
    for (const NameValue& nv : NameValueLines(old.para1)) {
        if (nv.name.isEmpty()) continue;
        p += nv.name + kCrLf;
        v += Block(nv.name, nv.value);
    }

    PostConversion out;
    const QString reply = TrimW(old.replyfield);
    if (replyOnly || reply == kContentItem) {
        out.reply = PostConversion::Reply::ToEmpty;
    } else if (!reply.isEmpty() && !EqualsNoCaseW(reply, kReplyField)) {
        // "mkreply" names the form field itself: it never becomes a reply item again.
        p += kReplyField;
        v += Block(kReplyField, MakeTag(reply, "data"));
        out.reply = PostConversion::Reply::ToMkreply;
    }
    out.paralist = TrimW(p);
    out.paralistvalue = v;
    return out;
}

CjConversion ConvertCjRule(const OldCjFields& old) {
    CjConversion out;
    // The level whose item list holds the content item. A level name never starts with
    // "/" nor holds "@" or a line break, so a closing mark is not taken for an opening one.
    if (IsBlankW(old.spfrompage) && old.pagesitem.contains(kContentItem)) {
        const QString level =
            TrimW(RegexFirstGroup(u"<@([^/@\r\n][^@\r\n]*?)@>[^/]*?正文[^/]*?<@/", old.pagesitem, false));
        if (!level.isEmpty()) out.spfrompage = level;
    }

    const QString paging = TrimW(old.subpageflag);
    if (!paging.isEmpty() && paging != QLatin1String("0")) {
        const QString options = RegexFirstGroup(u"<@正文@>([\\s\\S]*?)<@/正文@>", old.userparaflag, false);
        const QStringList pieces = options.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QString tail;
        switch (pieces.size()) {
            case 4: tail = QStringLiteral(",0, ,-1"); break;
            case 5: tail = QStringLiteral(", ,-1"); break;
            case 6: tail = QStringLiteral(",-1"); break;
            default: break;  // already has the option, or not an option list we know
        }
        if (!tail.isEmpty()) {
            const QString updated = RegexReplace(old.userparaflag, u"<@正文@>[\\s\\S]*?<@/正文@>",
                                                 Block(kContentItem, pieces.join(QLatin1Char(',')) + tail),
                                                 false, false);
            if (updated != old.userparaflag) out.userparaflag = updated;
        }
    }
    return out;
}

QString EncodeRuleBase64(const QByteArray& bytes) {
    const QByteArray flat = bytes.toBase64();
    QString out;
    out.reserve(flat.size() + flat.size() / 76 * 2);
    for (qsizetype i = 0; i < flat.size(); i += 76) {
        if (i > 0) out += kCrLf;
        out += QLatin1String(flat.mid(i, 76));
    }
    return out;
}

std::optional<QByteArray> DecodeRuleBase64(QStringView text) {
    QByteArray clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\r' || u == '\n') continue;
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                        u == '/' || u == '=';
        if (!ok) return std::nullopt;
        clean.append(char(u));
    }
    if (clean.size() % 4 != 0) return std::nullopt;
    const qsizetype firstPad = clean.indexOf('=');
    if (firstPad >= 0) {
        // Only the last one or two characters may be "=".
        if (firstPad < clean.size() - 2) return std::nullopt;
        for (qsizetype i = firstPad; i < clean.size(); ++i)
            if (clean[i] != '=') return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

namespace {

// One "[name]...[/name]" field of a rule text: the first opening bracket line and the
// first closing one after it, names compared without letter case.
struct FieldSpan {
    qsizetype start = -1;  // of "[name]"
    qsizetype end = -1;    // just past "[/name]"
    QString raw;           // the text between them
    bool found() const { return start >= 0; }
};

FieldSpan FindField(const QString& text, const QString& name) {
    FieldSpan f;
    const QString open = "[" + name + "]";
    const QString close = "[/" + name + "]";
    const qsizetype s = IndexOfNoCaseW(text, open);
    if (s < 0) return f;
    const qsizetype e = IndexOfNoCaseW(text, close, s + open.size());
    if (e < 0) return f;
    f.start = s;
    f.end = e + close.size();
    f.raw = text.mid(s + open.size(), e - s - open.size());
    return f;
}

QString FieldText(const QString& name, const QString& value) {
    return "[" + name + "]" + kCrLf + EncodeRuleBase64(QByteArray::fromStdString(WideToGbk(value))) + kCrLf + "[/" +
           name + "]";
}

// Value of a field: trimmed, decoded, trimmed again; a missing field reads as empty.
bool ReadField(const QString& text, const QString& name, QString* value) {
    const FieldSpan f = FindField(text, name);
    value->clear();
    if (!f.found()) return true;
    const auto bytes = DecodeRuleBase64(TrimW(f.raw));
    if (!bytes) return false;
    *value = TrimW(GbkToWide(std::string_view(bytes->constData(), size_t(bytes->size()))));
    return true;
}

void ReplaceField(QString& text, const QString& name, const QString& replacement) {
    const FieldSpan f = FindField(text, name);
    if (f.found())
        text.replace(f.start, f.end - f.start, replacement);
    else
        text += kCrLf + replacement;
}

void RemoveField(QString& text, const QString& name) {
    const FieldSpan f = FindField(text, name);
    if (f.found()) text.remove(f.start, f.end - f.start);
}

void AppendField(QString& text, const QString& name, const QString& value) {
    text += kCrLf + FieldText(name, value);
}

// The version written in the header's version line: a line of its own that begins with
// "# 版本号：", before the first field block; the text after the marker up to a "#" or
// the line's end, trimmed. The rule name sits in the header too and may hold anything,
// but the writer puts it on the line before its version line, so the last version line
// of the header is the writer's. Nothing when there is no such line.
std::optional<QString> HeaderVersion(const QString& text) {
    const QString marker = QStringLiteral("# 版本号：");
    std::optional<QString> version;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype eol = text.indexOf(QLatin1Char('\n'), pos);
        if (eol < 0) eol = text.size();
        QStringView line = QStringView(text).mid(pos, eol - pos);
        while (!line.isEmpty() && line.front().unicode() <= 0x20) line = line.mid(1);
        if (line.startsWith(u'[')) break;  // the field blocks begin
        if (line.startsWith(marker)) {
            QStringView rest = line.mid(marker.size());
            const qsizetype hash = rest.indexOf(u'#');
            if (hash >= 0) rest = rest.left(hash);
            version = TrimW(rest);
        }
        pos = eol + 1;
    }
    return version;
}

// Is the text older than the fields the conversion adds?
bool NeedsUpgrade(const QString& text, const QString& newField) {
    if (const auto version = HeaderVersion(text)) return CompareVersion(QStringLiteral("2.4"), *version) > 0;
    return !FindField(text, newField).found();
}

// Reads the named fields in turn; false at the first that does not decode.
bool ReadFields(const QString& text, std::initializer_list<std::pair<const char*, QString*>> fields) {
    for (const auto& [name, value] : fields)
        if (!ReadField(text, QString::fromLatin1(name), value)) return false;
    return true;
}

RuleTextUpgrade UpgradePostText(QString& text) {
    OldPostFields old;
    if (!ReadFields(text, {{"paralist", &old.paralist},
                           {"para1", &old.para1},
                           {"replyfield", &old.replyfield},
                           {"paralistvalue", &old.paralistvalue}}))
        return RuleTextUpgrade::Invalid;
    const auto conv = ConvertPostRule(old);
    if (!conv) return RuleTextUpgrade::Unchanged;
    switch (conv->reply) {
        case PostConversion::Reply::ToMkreply:
            ReplaceField(text, "replyfield", FieldText("replyfield", kReplyField));
            break;
        case PostConversion::Reply::ToEmpty:
            ReplaceField(text, "replyfield", QStringLiteral("[replyfield][/replyfield]"));
            break;
        case PostConversion::Reply::Keep:
            break;
    }
    ReplaceField(text, "paralist", FieldText("paralist", conv->paralist));
    RemoveField(text, "paralistvalue");
    AppendField(text, "paralistvalue", conv->paralistvalue);
    return RuleTextUpgrade::Converted;
}

RuleTextUpgrade UpgradeCjText(QString& text) {
    OldCjFields old;
    if (!ReadFields(text, {{"spfrompage", &old.spfrompage},
                           {"pagesitem", &old.pagesitem},
                           {"subpageflag", &old.subpageflag},
                           {"userparaflag", &old.userparaflag}}))
        return RuleTextUpgrade::Invalid;
    const CjConversion conv = ConvertCjRule(old);
    if (!conv.changed()) return RuleTextUpgrade::Unchanged;
    if (conv.spfrompage) {
        RemoveField(text, "spfrompage");
        AppendField(text, "spfrompage", *conv.spfrompage);
    }
    if (conv.userparaflag) {
        RemoveField(text, "userparaflag");
        AppendField(text, "userparaflag", *conv.userparaflag);
    }
    return RuleTextUpgrade::Converted;
}

}  // namespace

RuleTextUpgrade UpgradeRuleText(const QString& kind, QString& text) {
    if (kind == QLatin1String("post")) {
        if (!NeedsUpgrade(text, "paralistvalue")) return RuleTextUpgrade::Unchanged;
        return UpgradePostText(text);
    }
    if (kind == QLatin1String("cj")) {
        if (!NeedsUpgrade(text, "spfrompage")) return RuleTextUpgrade::Unchanged;
        return UpgradeCjText(text);
    }
    return RuleTextUpgrade::Unchanged;
}

}  // namespace mk
