// Clients of the two online translation services. Both post a form with retries and
// pump events while they wait; the reply is cut with a fixed (query service) or a
// user-editable (form service) pattern. Results stay wide text: a translation may hold
// characters the system code page lacks, and only the posting step encodes it.
#include "net/translate.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/http.h"
#include "net/urlutil.h"
#include "platform/text.h"
#include "text/codec.h"
#include "text/regex.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace mk {

namespace {

// Client name the form service expects in "keyfrom".
constexpr const char* kFormClientName = "morvelkin";

// One language pair of the query service: word is what callers pass, and the other three strings
// go into the langpair, sl and tl fields.
struct QueryPair {
    const char16_t* word;
    const char* langpair;
    const char* source;
    const char* target;
};

// TranslateByQuery scans every row and keeps the last whose word equals the request; no word
// appears twice.
constexpr QueryPair kQueryPairs[] = {
    {u"zh2en", "zh|en", "zh", "en"},
    {u"en2zhcn", "en|zh-CN", "en", "zh-CN"},
    {u"en2zhtw", "en|zh-TW", "en", "zh-TW"},
    {u"zh2zhcn", "zh|zh-CN", "zh", "zh-CN"},
    {u"zh2zhtw", "zh|zh-TW", "zh", "zh-TW"},
    {u"zh2ja", "zh-CN|ja", "zh-CN", "ja"},
    {u"ja2zh", "ja|zh-CN", "ja", "zh-CN"},
};

// Pair words of the query service by TransLang (1..7).
const char16_t* const kQueryWords[] = {nullptr,    u"zh2en",   u"en2zhcn", u"en2zhtw",
                                       u"zh2zhcn", u"zh2zhtw", u"zh2ja",   u"ja2zh"};
// Type codes of the form service by TransLang (1..11; empty: none).
const char16_t* const kFormCodes[] = {nullptr,    u"ZH_CN2EN", u"EN2ZH_CN", nullptr,
                                      nullptr,    nullptr,     u"ZH_CN2JA", u"JA2ZH_CN",
                                      u"ZH_CN2KR", u"KR2ZH_CN", u"ZH_CN2FR", u"FR2ZH_CN"};

// Every pattern in this file is matched without case.
QRegularExpression caseless(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// Every "\uXXXX" (four hex digits, either case) becomes its UTF-16 code unit, so a
// surrogate pair written as two escapes gives one character.
QString decodeUnicodeEscapes(const QString& text) {
    // Value 0 to 15 of one hex digit, or -1, which ends the escape.
    auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') return int(u - u'0');
        if (u >= u'a' && u <= u'f') return int(u - u'a' + 10);
        if (u >= u'A' && u <= u'F') return int(u - u'A' + 10);
        return -1;
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // i + 5 < size makes sure that all four digits are present before any is read.
        if (text[i] == u'\\' && i + 5 < text.size() && text[i + 1] == u'u') {
            int code = 0;
            bool ok = true;
            for (int k = 2; k < 6 && ok; ++k) {
                const int h = hex(text[i + k]);
                ok = h >= 0;
                code = code * 16 + h;
            }
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 5;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// Posts the fields (one per line) to a service with the common retry loop. The reply
// text, trimmed; empty after a stop or when every attempt failed.
QString postToService(const QString& url, const QStringList& fields, int delaySecs) {
    // One field per line; the values are already form-encoded and so ASCII, which makes the UTF-8
    // conversion lossless.
    const std::string form = fields.join(QStringLiteral("\r\n")).toStdString();
    std::string page;
    bool ok = false;
    // One attempt is made even when TryCount is zero or below.
    for (int attempt = 1; attempt <= std::max(TryCount, 1); ++attempt) {
        if (CheckStop(StopRequest)) return {};
        // The delay comes before every attempt, the first included, and pumps events; with no
        // delay, pending events are still handled once.
        if (delaySecs > 0)
            WaitPumping(int64_t(delaySecs) * 1000);
        else
            QCoreApplication::processEvents();
        // A stop asked for while waiting or while posting drops the reply, even one that arrived.
        if (StopRequest) return {};
        ok = PostPage(url, QString(), QString(), form, page, false, Settings.proxyget, false, false, 1);
        if (StopRequest) return {};
        // The retry line is logged only when another attempt follows.
        if (ok || attempt >= TryCount) break;
        AppendLog(LogView::Info, QStringLiteral("状态：访问翻译系统失败，尝试重新访问"), LogColour::Green);
    }
    if (!ok) return {};
    // UTF-8 is tried first; GBK is used only when the UTF-8 text trims to empty.
    QString reply = TrimW(Utf8ToWide(page));
    if (reply.isEmpty()) reply = TrimW(GbkToWide(page));
    if (reply.isEmpty()) return {};
    AppendLog(LogView::Code, QStringLiteral("\r\n>>翻译系统反馈信息:"), LogColour::Blue);
    AppendLog(LogView::Code, reply, LogColour::Black);
    AppendLog(LogView::Code, QString(88, u'=') + QStringLiteral("\r\n"), LogColour::Green);
    return reply;
}

// FormEncode yields only ASCII, so reading it as Latin-1 changes nothing.
QString formValue(std::string_view bytes) { return QString::fromLatin1(FormEncode(bytes)); }

}  // namespace

QString TranslateByQuery(const QString& pairWord, std::string_view utf8, int delaySecs) {
    const QueryPair* pair = nullptr;
    for (const auto& p : kQueryPairs)
        if (pairWord == QStringView(p.word)) pair = &p;
    if (!pair) return {};
    const QStringList fields = {
        QStringLiteral("client=t"),
        QStringLiteral("langpair=") + formValue(pair->langpair),
        QStringLiteral("tl=") + QLatin1String(pair->target),
        QStringLiteral("sl=") + QLatin1String(pair->source),
        QStringLiteral("q=") + formValue(utf8),
        QStringLiteral("hl=zh-CN"),
        QStringLiteral("ie=UTF-8"),
        QStringLiteral("oe=UTF-8"),
    };
    const QString reply = postToService(Settings.TransQueryUrl, fields, delaySecs);
    if (reply.isEmpty()) return {};
    // The lazy group stops at the first "\"]]," after "[[", so only the first block of segments is
    // read.
    const QRegularExpressionMatch outer = caseless(QString::fromUtf8(R"re(\[\[([\s\S]*?)"\]\],)re")).match(reply);
    if (!outer.hasMatch()) return {};
    const QString r = outer.captured(1);
    QString result;
    // The first string of each segment is appended in order, which joins sentences the service
    // split apart.
    auto it = caseless(QString::fromUtf8(R"re(\["([\s\S]*?)",")re")).globalMatch(r);
    while (it.hasNext()) result += it.next().captured(1);

    // Unicode escapes are decoded first. The lookbehind leaves an escaped backslash followed by
    // 'n' alone, and "\\\\" collapses last, so "a\\\\nb" ends as a literal "a\\nb", not a line
    // break.
    result = decodeUnicodeEscapes(result);
    result.replace(QRegularExpression(QStringLiteral(R"((?<!\\)\\n)")), QStringLiteral("\n"));
    result.replace(QRegularExpression(QStringLiteral(R"((?<!\\)\\r)")), QStringLiteral("\r"));
    result.replace(QRegularExpression(QStringLiteral(R"((?<!\\)\\t)")), QStringLiteral("\t"));
    result.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    result.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    result.replace(QStringLiteral("/ "), QStringLiteral("/"));
    return result;
}

// Builds the form with the type code and the UTF-8 text, then cuts the reply with the user's
// result pattern.
QString TranslateByForm(const QString& typeCode, std::string_view utf8, int delaySecs) {
    const QStringList fields = {
        QStringLiteral("type=") + typeCode,
        QStringLiteral("doctype=text"),
        QStringLiteral("keyfrom=") + QLatin1String(kFormClientName),
        QStringLiteral("xmlVersion=1.1"),
        QStringLiteral("i=") + formValue(utf8),
    };
    const QString reply = postToService(Settings.TransFormUrl, fields, delaySecs);
    if (reply.isEmpty()) return {};
    QString pattern = TextToPattern(Settings.transruleyd);
    // <%var%> matches any text lazily without capturing, and <%content%> becomes the lazy group
    // whose text is kept.
    pattern = ReplaceNoCaseW(pattern, u"<%var%>", uR"([\s\S]*?)");
    pattern = ReplaceNoCaseW(pattern, u"<%content%>", uR"(([\s\S]*?))");
    pattern = AnchorPattern(pattern);
    const QRegularExpression re = caseless(pattern);
    // A rule that does not compile gives an empty result instead of an error.
    if (!re.isValid()) return {};
    QString result;
    auto it = re.globalMatch(reply);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Only a match whose last captured group is group 1 adds text.
        if (m.lastCapturedIndex() == 1) result += m.captured(1);
    }

    // The order matters: "&amp;" goes first, so "&amp;lt;" becomes "&lt;" and then '<'. The later
    // rows remove white space, ideographic space included, around '<', '>', '/' and '='.
    static const std::pair<const char16_t*, const char16_t*> kUnescape[] = {
        {u"&amp;", u"&"},
        {u"&#39;", u"'"},
        {u"<[\\s\u3000]*", u"<"},
        {u"[\\s\u3000]*>", u">"},
        {u"&lt;[\\s\u3000]*", u"<"},
        {u"[\\s\u3000]*&gt;", u">"},
        {u"&quot;", u"\""},
        {u"[\\s\u3000]*/[\\s\u3000]*", u"/"},
        {u"[\\s\u3000]*=[\\s\u3000]*", u"="},
    };
    for (const auto& [from, to] : kUnescape) result.replace(caseless(QString::fromUtf16(from)), QString::fromUtf16(to));
    result.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    // Collapses the doubled brackets the steps above can leave.
    result.replace(QStringLiteral(">>"), QStringLiteral(">"));
    result.replace(QStringLiteral("<<"), QStringLiteral("<"));
    return result;
}

// Decodes the text from Big5 for code-page modes 3, 4 and 9 and from GBK otherwise, then sends it
// in UTF-8 to the service chosen by transmod.
QString TranslateText(int transmod, int transLang, int codePageMode, std::string_view text, int delaySecs) {
    const std::string t = TrimA(text);
    const bool big5Source = codePageMode == 3 || codePageMode == 4 || codePageMode == 9;
    const QString wide = big5Source ? DecodeCodePage(t, kCpBig5) : GbkToWide(t);
    if (transmod == 0 && transLang >= 1 && transLang <= 7)
        return TranslateByQuery(QString::fromUtf16(kQueryWords[transLang]), WideToUtf8(wide), delaySecs);
    // Pairs 3 to 5 have no form code, so they fall through.
    if (transmod == 1 && transLang >= 1 && transLang <= 11 && kFormCodes[transLang])
        return TranslateByForm(QString::fromUtf16(kFormCodes[transLang]), WideToUtf8(wide), delaySecs);
    // Any other service or pair returns the decoded text untranslated.
    return wide;
}

}  // namespace mk
