// Posting: builds the form of one processed article from its posting rule and posting
// parameters (account, attachments, translation, BBCode, line breaks, length ranges,
// code page), posts it to the target site and judges the reply; with replies, further
// texts go to the reply address, one post each. Passwords never reach the log.
#include "runner/posting.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/http.h"
#include "net/translate.h"
#include "platform/text.h"
#include "runner/article_access.h"
#include "runner/post_form.h"
#include "text/bbcode.h"
#include "text/codec.h"
#include "text/freplace.h"
#include "text/htmlutil.h"
#include "text/post_codepage.h"
#include "text/tags.h"
#include "text/texthelpers.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace mk {

namespace {

// Word joined before labels in the translation log and in the reply length entries.
const QString kContentWord = QStringLiteral("正文");

// The first n characters of GBK text.
std::string leftChars(std::string_view gbk, int n) {
    // Steps by GbkCharLength so a two-byte character is never split; n counts characters, and the
    // cut stops at the end of the text.
    size_t pos = 0;
    for (int k = 0; k < n && pos < gbk.size(); ++k) pos += GbkCharLength(gbk, pos);
    return std::string(gbk.substr(0, pos));
}

bool sameName(std::string_view name, const QString& ruleName) {
    // An empty rule name matches no field, so a rule with no title field set treats no field as
    // its title.
    return !ruleName.isEmpty() && EqualsNoCaseW(GbkToWide(TrimA(name)), TrimW(ruleName));
}

// One form field on its way into the form: GBK bytes, or wide text once translated.
struct Field {
    // Once translated (wide), bytes are cleared and every method works on text instead.
    std::string name;
    std::string bytes;
    QString text;
    bool wide = false;

    QString Display() const { return wide ? text : GbkToWide(bytes); }
    bool Blank() const { return wide ? IsBlankW(text) : TrimA(bytes).empty(); }
    void SetWide(QString t) {
        text = std::move(t);
        wide = true;
        bytes.clear();
    }
    void ToUbb() {
        if (wide)
            text = TrimW(HtmlToUbbW(text));
        else
            bytes = TrimA(HtmlToUbb(bytes));
    }
    void RemoveCrLf() {
        if (wide)
            text.remove(QStringLiteral("\r\n"));
        else
            bytes = ReplaceAll(bytes, "\r\n", "", true);
    }
    void RestoreMarks() {
        if (wide)
            text = RestoreLineMarks(QStringView(text));
        else
            bytes = RestoreLineMarks(std::string_view(bytes));
    }
    // Length of the trimmed value in system code page bytes.
    int TrimmedBytes() const { return int(wide ? WideToGbk(TrimW(text)).size() : TrimA(bytes).size()); }
    // Reply minimums use this character count, while checkLength measures minimums in bytes.
    int TrimmedChars() const { return wide ? int(TrimW(text).size()) : CharLength(TrimA(bytes)); }
    int Chars() const { return wide ? int(text.size()) : CharLength(bytes); }
    void CutChars(int n) {
        if (wide)
            text = text.left(n);
        else
            bytes = leftChars(bytes, n);
    }
    // The value's bytes for the target site under the rule's code-page mode.
    std::string Encoded(int mode, bool translated, bool trim) const {
        // Translated text always goes through ConvertTranslatedForPost, mode 0 included;
        // untranslated bytes under mode 0 are left as they are, untrimmed.
        if (wide) return ConvertTranslatedForPost(mode, trim ? TrimW(text) : text);
        if (mode == 0) return bytes;
        return ConvertPostCodePage(translated, mode, trim ? TrimA(bytes) : bytes);
    }
};

void logCodeFxTranslation(const QString& label, const QString& translation) {
    AppendBlankLine(LogView::CodeFx);
    AppendLog(LogView::CodeFx, QStringLiteral(">>") + kContentWord + label, LogColour::Blue);
    AppendLog(LogView::CodeFx, translation, LogColour::Black);
    AppendBlankLine(LogView::CodeFx);
}

void logHints(const QStringList& hints) {
    for (const QString& h : hints) AppendLog(LogView::Info, h, LogColour::Green);
}

// The length range of the title or content field; false (with its log entries) when
// the value does not fit. With iscut an over-long value is cut instead.
bool checkLength(Field& f, bool isTitle, const TRDataPost& post) {
    // The minimum is compared with the trimmed byte length, the maximum with the untrimmed
    // character count; e.g. two Chinese characters are 4 bytes and pass a minimum of 3. With a
    // maximum of 20 a 25-character value is cut to 20 under iscut and fails otherwise; a value
    // under the minimum is never cut.
    const int minLen = isTitle ? post.Len_t_s : post.Len_c_s;
    const int maxLen = isTitle ? post.Len_t_l : post.len_c_l;
    bool ok = f.TrimmedBytes() >= minLen;
    if (ok && f.Chars() > maxLen) {
        if (post.iscut)
            f.CutChars(maxLen);
        else
            ok = false;
    }
    if (ok) return true;
    const QString name = GbkToWide(f.name);
    // A blank value gets the no-content entry whichever bound it failed.
    if (f.Blank()) {
        AppendLog(LogView::Info, QStringLiteral("状态：") + name + QStringLiteral("无内容"), LogColour::Red);
        logHints({QStringLiteral("提示：请检查并修改采集配置-数据项设置中参数") + name +
                  QStringLiteral("所对应数据项的采集规则或关联整理组")});
        return false;
    }
    // Under iscut only the minimum can fail, so the entry names that case alone.
    AppendLog(LogView::Info,
              QStringLiteral("状态：") + name +
                  (post.iscut ? QStringLiteral("的字数小于发布设置") : QStringLiteral("的字数大于或小于发布设置")),
              LogColour::Red);
    logHints({QStringLiteral("提示：1.请检查发布规则-基本设置中的") + name + QStringLiteral("字数范围设置"),
              QStringLiteral("提示：2.请参考信息栏-分析数据窗内容检查采集配置-数据项设置中参数") + name +
                  QStringLiteral("所对应数据项的采集规则或关联整理组")});
    return false;
}

// Steps shared by both operations before the form is built: the opening log line, the
// account and the attachment field. The picked account line goes to usedAccount.
void addAccountAndFiles(const TRDataFile& a, std::vector<Field>& fields, std::string& usedAccount) {
    // An account is added only when the user field, the password field and the list are all set;
    // one line is picked at random and recorded so the reply step can take it off the list. A line
    // without a password adds only the user field.
    const TRDataPost& post = a.Post;
    AppendLog(LogView::Info, QStringLiteral("执行：文章发布开始"), LogColour::Black);
    if (!post.puser.isEmpty() && !post.ppsw.isEmpty() && !post.userlist.empty()) {
        const std::vector<std::string> lines = AccountLines(post.userlist);
        if (!lines.empty()) {
            usedAccount = lines[size_t(RandomInt(int(lines.size())))];
            const AccountParts parts = SplitAccount(usedAccount);
            fields.push_back({WideToGbk(post.puser), parts.user, {}, false});
            if (parts.hasPassword) fields.push_back({WideToGbk(post.ppsw), parts.password, {}, false});
        }
    }
    // The attachment field carries the article's saved files, converted to GBK.
    if (!post.pfiles.isEmpty()) fields.push_back({WideToGbk(post.pfiles), WideToGbk(a.SavedFiles), {}, false});
}

// Form building: every field translated, converted and checked, logged and encoded into
// the form. False (after its log entries) when a field fails.
bool buildForm(const TRDataFile& a, std::vector<Field>& fields, PostForm& form) {
    // Per field, in this order: translate, BBCode, line-break removal, length check, restore
    // marks, log, code page, encode. Fields with a blank name are skipped; the first failing field
    // stops the build with a partly filled form.
    const TRDataPost& post = a.Post;
    AppendLog(LogView::CodePost, QStringLiteral(">>发布参数项："), LogColour::Green);
    for (Field& f : fields) {
        if (TrimA(f.name).empty()) continue;
        const bool isTitle = sameName(f.name, post.ptitle);
        const bool isContent = sameName(f.name, post.pcontent);
        const bool isPassword = sameName(f.name, post.ppsw);
        const bool translated = TranslatesField(post, GbkToWide(TrimA(f.name)));
        // The title is never translated, even when its name is among the translated fields.
        if (translated && !isTitle) {
            const bool hadText = !f.Blank();
            f.SetWide(TranslateText(post.transmod, post.TransLang, post.codepage, f.bytes, a.Cj.accessdelay));
            // A stop during translation ends the build as a failure.
            if (StopRequest) return false;
            if (isContent) logCodeFxTranslation(QStringLiteral("翻译结果："), f.text);
            // Only a field that had text and came back empty counts as a failed translation.
            if (hadText && f.text.isEmpty()) {
                AppendLog(LogView::Info, QStringLiteral("错误：") + GbkToWide(f.name) + QStringLiteral("翻译失败，发布中止"),
                          LogColour::Red);
                return false;
            }
        }
        if (post.isubb) f.ToUbb();
        if (!post.iscrlf) f.RemoveCrLf();
        // Lengths are measured after BBCode and line-break removal and before the marks are
        // restored.
        if ((isTitle || isContent) && !checkLength(f, isTitle, post)) return false;
        f.RestoreMarks();
        // The password value is masked in the log only; the form still gets the real value.
        AppendLog(LogView::CodePost,
                  GbkToWide(f.name) + u'=' + (isPassword ? QStringLiteral("***") : f.Display()), LogColour::Black);
        std::string name = f.name;
        std::string value;
        // With a code page the name and value are trimmed and converted; without one both go as
        // they are. Names are never translated, hence false for the name.
        if (post.codepage != 0) {
            name = ConvertPostCodePage(false, post.codepage, TrimA(f.name));
            value = f.Encoded(post.codepage, translated, true);
        } else {
            value = f.Encoded(0, translated, false);
        }
        form.Add(EncodeFormBytes(name), EncodeFormBytes(value));
    }
    AppendBlankLine(LogView::CodePost);
    AppendLog(LogView::CodeResult, QStringLiteral(">>发布返回代码："), LogColour::Green);
    return true;
}

bool sendForm(const TRDataFile& a, const QString& url, const PostForm& form, std::string& reply) {
    // Cookies are sent only for simulated posting; the body is the form's CR LF joined lines.
    const QString cookie = a.Post.isloginpost ? a.Post.postcookies : QString();
    return PostPage(url, a.Post.postreferer, cookie, form.Data(), reply, true, Settings.proxyget, false, false,
                    a.Cj.charset);
}

// A failed send: the entries while a step runs and no stop is pending, else a stop.
void reportSendFailure(const QString& error, const QStringList& hints) {
    // Outside a running step, or with a stop pending, the failure turns into a stop request and
    // logs nothing.
    if (Running && !StopRequest) {
        AppendLog(LogView::Info, error, LogColour::Red);
        logHints(hints);
    } else {
        StopRequest = true;
    }
}

// The site's reply logged in the result view and trimmed of "?" at both ends.
QString readReply(const std::string& bytes) {
    // The log gets the whole reply; only the returned text loses its ? marks.
    const QString text = DecodeSiteReply(bytes);
    AppendLog(LogView::CodeResult, text + QStringLiteral("\r\n"), LogColour::Black);
    return TrimQuestionMarks(QStringView(text));
}

const QString kHintVersion = QStringLiteral("提示：2.请确认网站程序版本与接口文件版本一致且网站程序未做其他修改，包括插件、补丁等");

std::string passwordFieldName(const TRDataPost& post) {
    // Trimmed, converted and encoded like the user and password names set for replies, so LogText
    // can find and mask it; empty when no password field is set.
    if (post.ppsw.isEmpty()) return {};
    const std::string name = WideToGbk(TrimW(post.ppsw));
    return EncodeFormBytes(post.codepage != 0 ? ConvertPostCodePage(false, post.codepage, name) : name);
}

}  // namespace

bool PostArticle(RunContext& ctx, TRDataFile& article) {
    // Fields go in this order: account, attachments, then the posting parameters. True only for an
    // accepted reply; a failed build, a veto from beforeFormSent or a failed send return false.
    const TRDataPost& post = article.Post;
    std::vector<Field> fields;
    std::string usedAccount;
    addAccountAndFiles(article, fields, usedAccount);
    for (const TRpostpara& p : article.PostParas) fields.push_back({p.name, p.PostValue, {}, false});

    PostForm form;
    if (!buildForm(article, fields, form)) return false;
    // beforeFormSent runs after the form is built and may cancel the send.
    if (ctx.beforeFormSent && !ctx.beforeFormSent()) return false;
    std::string replyBytes;
    if (!sendForm(article, post.URLpost, form, replyBytes)) {
        reportSendFailure(QStringLiteral("错误：未接收到有效返回信息，请检查网络连接"),
                          {QStringLiteral("提示：1.请确认发布接口文件已经正确上传"), kHintVersion,
                           QStringLiteral("提示：3.请确认发布规则-基本设置中的发布网址填写正确，能正常访问"),
                           QStringLiteral("提示：4.请在系统-基本设置窗口设置适当的访问网络超时时间")});
        return false;
    }
    const QString reply = readReply(replyBytes);
    switch (JudgePostReply(reply, post.isloginpost, post.postokcode)) {
    case PostVerdict::Accepted:
        AppendLog(LogView::Info, QStringLiteral("状态：文章发布完成"), LogColour::Black);
        return true;
    case PostVerdict::NotEmpty:
        AppendLog(LogView::Info, QStringLiteral("错误：返回代码非空值，与成功特征码不符，发布失败"), LogColour::Red);
        logHints({QStringLiteral("提示：1.如果是使用接口发布，请检查是否错误的开启了发布规则-模拟发布功能"),
                  QStringLiteral("提示：2.请对照信息栏-返回信息窗检查发布规则-模拟发布中的发布成功特征码设置")});
        return false;
    case PostVerdict::NoSignature:
        AppendLog(LogView::Info, QStringLiteral("错误：返回代码未包含成功特征码，发布失败"), LogColour::Red);
        // The hints differ: simulated posting points at the simulated posting settings, interface
        // posting at the reply window first.
        if (post.isloginpost)
            logHints({QStringLiteral("提示：1.如果是使用接口发布，请检查是否错误的开启了发布规则-模拟发布功能"),
                      QStringLiteral("提示：2.请对照信息栏-返回信息窗检查发布规则-模拟发布中的发布成功特征码设置")});
        else
            logHints({QStringLiteral("提示：1.请查看信息栏-返回信息窗内容获取更多信息"),
                      QStringLiteral("提示：2.请检查发布规则-模拟发布中的发布成功特征码设置")});
        return false;
    case PostVerdict::NoStandardCode:
        AppendLog(LogView::Info, QStringLiteral("错误：未返回标准成功代码，发布失败"), LogColour::Red);
        logHints({QStringLiteral("提示：请查看信息栏-返回信息窗内容获取更多信息")});
        return false;
    }
    // Reached only for a verdict outside the listed values.
    return false;
}

bool PostWithReplies(RunContext& ctx, TRDataFile& article) {
    // Posts the article, then each reply text to the reply address with its own reply number.
    // Returns false only while the article is not on the site; once the reply carries [reply],
    // every later outcome returns true.
    TRDataPost& post = article.Post;
    std::vector<Field> fields;
    std::string usedAccount;
    addAccountAndFiles(article, fields, usedAccount);

    // The content field's first piece is posted; the reply field gives the reply texts.
    const bool replyInContent = EqualsNoCaseW(TrimW(post.replyfield), TrimW(post.pcontent));
    // When the reply field is the content field, the content is split at #-0-#: the first piece is
    // posted, the rest become replies, e.g. A#-0-#B#-0-#C posts A and replies B and C.
    std::vector<std::string> replyTexts;
    std::string content;
    size_t contentIndex = SIZE_MAX;
    for (const TRpostpara& p : article.PostParas) {
        std::string v = p.PostValue;
        // Without iscrlf every value loses its CR LF; with it, content and reply values carry CR
        // LF as <%br%> so splitting keeps them, and they are turned back before posting.
        if (!post.iscrlf) v = ReplaceAll(v, "\r\n", "", true);
        if (sameName(p.name, post.pcontent)) {
            if (post.iscrlf) v = ReplaceAll(v, "\r\n", "<%br%>", true);
            if (replyInContent) {
                std::vector<std::string> pieces = SplitText(v, "#-0-#");
                if (!pieces.empty()) {
                    content = pieces.front();
                    replyTexts.assign(pieces.begin() + 1, pieces.end());
                }
            } else {
                content = RestoreLineMarks(std::string_view(v));
            }
            // The index lets the content field be replaced or dropped after the loop; with several
            // matching parameters it points to the last one.
            contentIndex = fields.size();
            fields.push_back({p.name, v, {}, false});
        } else if (sameName(p.name, post.replyfield)) {
            if (post.iscrlf) v = ReplaceAll(v, "\r\n", "<%br%>", true);
            replyTexts = SplitText(v, "#-0-#");
        } else {
            fields.push_back({p.name, v, {}, false});
        }
    }
    if (contentIndex != SIZE_MAX) {
        if (post.iscrlf) content = ReplaceAll(content, "<%br%>", "\r\n", true);
        // An empty content, also from an empty split, drops the content field instead of posting
        // it empty.
        if (content.empty())
            fields.erase(fields.begin() + std::ptrdiff_t(contentIndex));
        else
            fields[contentIndex].bytes = content;
    }

    PostForm form;
    if (!buildForm(article, fields, form)) return false;
    if (ctx.beforeFormSent && !ctx.beforeFormSent()) return false;
    std::string replyBytes;
    if (!sendForm(article, post.URLpost, form, replyBytes)) {
        reportSendFailure(QStringLiteral("错误：发布过程出现异常，请检查网络连接"),
                          {QStringLiteral("提示：1.请确认发布接口文件已经正确上传"), kHintVersion,
                           QStringLiteral("提示：3.请确认发布规则-基本设置中的发布网址填写正确，能正常访问")});
        return false;
    }
    const QString reply = readReply(replyBytes);
    // Only [reply], in any case, is taken as success here; the signature and JudgePostReply play
    // no part.
    if (!ContainsNoCaseW(reply, u"[reply]")) {
        AppendLog(LogView::Info, QStringLiteral("错误：未返回标准回复代码，不能回复"), LogColour::Red);
        logHints({QStringLiteral("提示：请查看信息栏-返回信息窗中的返回代码，了解更多信息")});
        return false;
    }
    // From here on the article is on the site: whatever happens to the replies, it counts
    // as posted, so it is never posted twice.
    if (replyTexts.empty()) {
        AppendLog(LogView::Info, QStringLiteral("状态：本文无回复项"), LogColour::Black);
        return true;
    }
    // The first [reply]...[/reply] block is split at ; into name=value pairs, trimmed with blanks
    // left out; e.g. [reply]tid=5;fid=2[/reply] gives tid=5 and fid=2. No block gives no pairs.
    static const QRegularExpression replyBlock(QStringLiteral(R"(\[reply\]([\s\S]*?)\[\/reply\])"),
                                               QRegularExpression::CaseInsensitiveOption);
    QStringList pairs;
    for (const QString& piece : replyBlock.match(reply).captured(1).split(u';', Qt::SkipEmptyParts))
        if (!IsBlankW(piece)) pairs << TrimW(piece);
    if (pairs.isEmpty()) {
        AppendLog(LogView::Info, QStringLiteral("错误：无回复参数，不能回复"), LogColour::Red);
        // The article is already posted, so missing reply parameters still return true.
        return true;
    }
    // The reply number field is named replyno unless the rule names it.
    const std::string replyNo = EncodeFormBytes(post.replyno.isEmpty() ? std::string("replyno") : WideToGbk(post.replyno));
    form.Clear();
    for (const QString& pair : pairs) {
        // Each pair is converted for the code page and split at its first =; these lines go in
        // without EncodeFormBytes.
        const std::string bytes = ConvertTranslatedForPost(post.codepage, pair);
        const size_t eq = bytes.find('=');
        if (eq == std::string::npos)
            form.Add(bytes, {});
        else
            form.Add(bytes.substr(0, eq), bytes.substr(eq + 1));
    }
    // Set puts the number field at 0, replacing a pair of the same name; each reply then sets its
    // own number.
    form.Set(replyNo, "0");

    // The account used for the article leaves the rule's list (post refers into the article), so
    // replies draw from the rest.
    if (!usedAccount.empty()) post.userlist = RemoveAccountLine(post.userlist, usedAccount);

    const std::string contentName = WideToGbk(TrimW(post.pcontent));
    const std::string maskedName = passwordFieldName(post);
    const bool translated = TranslatesField(post, GbkToWide(contentName));
    // Numbers are taken by replies that pass the blank, translation and BBCode checks, so one
    // dropped for its length still uses a number: with three texts and the second too short, the
    // replies sent are 1 and 3.
    int counter = 0;
    for (const std::string& replyText : replyTexts) {
        // Events are processed between replies so the window stays live and a stop can arrive; a
        // stop returns true since the article is posted.
        QCoreApplication::processEvents();
        if (StopRequest) return true;
        Field f{contentName, ReplaceAll(replyText, "<%br%>", "\r\n", true), {}, false};
        // Blank reply texts are skipped without using a number.
        if (TrimSpaceW(GbkToWide(f.bytes)).isEmpty()) continue;
        if (translated) {
            f.SetWide(TranslateText(post.transmod, post.TransLang, post.codepage, f.bytes, article.Cj.accessdelay));
            if (StopRequest) return true;
            logCodeFxTranslation(QStringLiteral("回复翻译结果："), f.text);
            if (TrimSpaceW(f.text).isEmpty()) {
                AppendLog(LogView::Info, QStringLiteral("警告：回复翻译失败，跳过本次回复"), LogColour::Purple);
                continue;
            }
        }
        if (post.isubb) {
            f.ToUbb();
            if (TrimSpaceW(f.Display()).isEmpty()) continue;
        }
        ++counter;
        const QString number = QString::number(counter);
        form.Set(replyNo, number.toStdString());
        AppendLog(LogView::CodePost, QStringLiteral(">>回复参数项："), LogColour::Blue);
        AppendLog(LogView::CodePost, GbkToWide(replyNo) + u'=' + number, LogColour::Black);
        f.RestoreMarks();
        AppendLog(LogView::CodePost, post.pcontent + u'=' + f.Display(), LogColour::Black);

        // Reply minimums count trimmed characters, not bytes as checkLength does; maximums count
        // untrimmed characters.
        const int minChars = f.TrimmedChars();
        const bool tooShort = minChars < post.Len_c_s;
        // Without iscut any out-of-range reply is skipped; with it only a short one is, and a long
        // one is cut to len_c_l.
        if (!post.iscut && (tooShort || f.Chars() > post.len_c_l)) {
            AppendLog(LogView::Info,
                      QStringLiteral("状态：第") + number + QStringLiteral("次回复的") + kContentWord +
                          QStringLiteral("字数大于或小于发布设置"),
                      LogColour::Green);
            AppendBlankLine(LogView::CodePost);
            continue;
        }
        if (post.iscut) {
            if (tooShort) {
                AppendLog(LogView::Info,
                          QStringLiteral("状态：第") + number + QStringLiteral("次回复的") + kContentWord +
                              QStringLiteral("字数小于发布设置"),
                          LogColour::Green);
                AppendBlankLine(LogView::CodePost);
                continue;
            }
            if (f.Chars() > post.len_c_l) f.CutChars(post.len_c_l);
        }

        // Unless accountmod is set, each reply takes a random account from the remaining list,
        // replacing the previous reply's account fields; a line with no password leaves the fields
        // as they were, and a single line is used directly.
        if (!post.accountmod && !post.puser.isEmpty() && !post.ppsw.isEmpty() && !post.userlist.empty()) {
            const std::vector<std::string> lines = AccountLines(post.userlist);
            if (!lines.empty()) {
                const std::string& line = lines.size() > 1 ? lines[size_t(RandomInt(int(lines.size())))] : lines[0];
                const AccountParts parts = SplitAccount(line);
                if (parts.hasPassword) {
                    AppendLog(LogView::CodePost, post.puser + u'=' + GbkToWide(parts.user), LogColour::Black);
                    AppendLog(LogView::CodePost, post.ppsw + QStringLiteral("=***"), LogColour::Black);
                    std::string userName = WideToGbk(TrimW(post.puser)), user = parts.user;
                    std::string pswName = WideToGbk(TrimW(post.ppsw)), psw = parts.password;
                    if (post.codepage != 0) {
                        userName = ConvertPostCodePage(false, post.codepage, userName);
                        user = ConvertPostCodePage(false, post.codepage, user);
                        pswName = ConvertPostCodePage(false, post.codepage, pswName);
                        psw = ConvertPostCodePage(false, post.codepage, psw);
                    }
                    form.Set(EncodeFormBytes(userName), EncodeFormBytes(user));
                    form.Set(EncodeFormBytes(pswName), EncodeFormBytes(psw));
                }
            }
        }

        std::string name = contentName;
        if (post.codepage != 0) name = ConvertPostCodePage(false, post.codepage, name);
        // The content field is replaced each time; reply pairs, number and account fields carry
        // over to the next reply.
        form.Set(EncodeFormBytes(name), EncodeFormBytes(f.Encoded(post.codepage, translated, false)));
        AppendLog(LogView::CodePost, form.LogText(maskedName), LogColour::Black);
        AppendBlankLine(LogView::CodePost);

        std::string answer;
        // A failed send ends the replies but still returns true.
        if (!sendForm(article, post.URLreply, form, answer)) {
            reportSendFailure(QStringLiteral("错误：未接收到有效返回信息，请检查网络连接"),
                              {QStringLiteral("提示：1.请确认回复接口文件已经正确上传"), kHintVersion,
                               QStringLiteral("提示：3.请确认发布规则-基本设置中的回复网址填写正确，能正常访问"),
                               QStringLiteral("提示：4.请在系统-基本设置中设置适当的访问网络超时时间")});
            return true;
        }
        AppendLog(LogView::CodeResult, QStringLiteral(">>回复返回代码："), LogColour::Green);
        const QString text = DecodeSiteReply(answer);
        AppendLog(LogView::CodeResult, text + QStringLiteral("\r\n"), LogColour::Black);
        // A rejected reply only gets a warning; the next reply is still sent.
        if (!ReplyAccepted(TrimQuestionMarks(QStringView(text)), post.postokcode))
            AppendLog(LogView::Info,
                      post.postokcode.isEmpty() ? QStringLiteral("警告：未返回标准成功代码，回复失败")
                                                : QStringLiteral("警告：返回代码未包含成功特征码，回复失败"),
                      LogColour::Purple);
    }
    AppendLog(LogView::Info, QStringLiteral("状态：文章发布完成"), LogColour::Black);
    return true;
}

}  // namespace mk
