// Attachment downloads in three variants (by extension, by dynamic address, by list) and
// the rewriting of the links to their published addresses, longest link first.
#include "runner/attachments.h"

#include "common/log_sink.h"
#include "common/settings.h"
#include "net/download.h"
#include "net/urlutil.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runner/article_access.h"
#include "runner/watermark.h"
#include "text/codec.h"
#include "text/quickpos.h"
#include "text/regex.h"
#include "text/texthelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace mk {

namespace {

// The lists one call of the coordinator shares between items and variants.
struct Downloads {
    // Links already taken in this call, shared by every item and variant, so a link that turns up
    // in several items or twice in one value is downloaded once; FetchOne blanks a link's last
    // entry when its download fails under forcepost.
    QStringList handled;  // links taken so far (a failed one is emptied here)
    QStringList saved;    // published addresses, no duplicates
    // Lower-cased GBK link paired with its GBK published address. It holds the downloads of every
    // item so far, so each later item also gets the links of earlier items rewritten.
    std::vector<std::pair<std::string, std::string>> results;  // link (lower case) -> address
    // Links whose download failed under forcepost. IsNew passes over them, and with delerrfile
    // they are cut out of each item value handled after they were added.
    QStringList failed;
};

// Built anew for each item: referer is the page address of that item's level, while publishBase,
// stamp and lists are the same for the whole article.
struct StepContext {
    TRDataFile& article;
    const TRDataPlan& plan;
    QString referer;
    QString stamp;
    QString publishBase;  // URLfile + "/" + remote sub-folder
    Downloads& lists;
};

// The non-blank lines of a memo joined with "|" (pattern alternatives).
QString MemoLinesJoined(const QString& text) {
    // Example: "jpg\r\n\r\n gif " gives "jpg|gif"; blank lines are dropped so the alternation
    // never gets an empty branch.
    QStringList parts;
    for (const QString& l : text.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
        if (!TrimW(l).isEmpty()) parts << TrimW(l);
    return parts.join('|');
}

// The counter is the number of distinct published addresses so far plus one. A failed download
// does not advance it, so the next file reuses that number. Example: prename "a", id 12, stamp
// "01093005" and two saved files give "a12010930053".
QString BaseName(const StepContext& c) {
    return GbkToWide(c.plan.prename) + QString::number(c.article.id) + c.stamp +
           QString::number(c.lists.saved.size() + 1);
}

// Downloads one new link with its retries. 1 saved, 0 failed (the variant goes on under
// forcepost), -1 the variant ends with false.
int FetchOne(StepContext& c, const QString& link, QString name, int mode) {
    if (CheckStop(StopRequest)) return -1;
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    bool ok = false;
    // At least one attempt is made even when TryCount is zero or negative.
    const int attempts = std::max(1, TryCount);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (CheckStop(StopRequest)) return -1;
        // Each attempt starts again from the requested name. On success the name DownloadFile
        // leaves in stored is the one used for the local path and the published address.
        QString stored = name;
        ok = DownloadFile(c.article, link, c.referer, c.article.DownDir, mode, stored, false);
        if (ok) {
            name = stored;
            break;
        }
        // The retry notice is only logged when another attempt follows and no stop was asked for.
        if (attempt < attempts && !StopRequest)
            AppendLog(LogView::Info, QStringLiteral("状态：下载失败，尝试重新下载"), LogColour::Green);
    }
    if (ok) {
        const QString local = c.article.DownDir + name;
        AppendLog(LogView::Info, QStringLiteral("状态：文件保存为:"), LogColour::Black);
        AppendLog(LogView::Info, QStringLiteral("      ") + local, LogColour::Black);
        const QString published = c.publishBase + name;
        // The same published address is listed once, but every downloaded link still gets its own
        // pair in results.
        if (!c.lists.saved.contains(published)) c.lists.saved << published;
        // The key is lower-cased and both sides are GBK bytes, because the rewrite later runs on
        // the item's GBK value with a case-insensitive replace.
        c.lists.results.emplace_back(AsciiLowerGbk(WideToGbk(link)), WideToGbk(published));
        // A failed watermark only logs a warning; the file still counts as saved.
        const int code = WatermarkImage(c.article, local);
        if (code != WatermarkDone) AppendLog(LogView::Info, WatermarkWarning(code), LogColour::Purple);
        return 1;
    }
    // A stop during the retries ends the variant at once, without the failure notice.
    if (StopRequest) return -1;
    AppendLog(LogView::Info, QStringLiteral("状态：文件下载失败"), LogColour::Black);
    // Without forcepost a single failed file ends the whole attachment step with false.
    if (!c.plan.forcepost) return -1;
    const qsizetype at = c.lists.handled.lastIndexOf(link);
    if (at >= 0) c.lists.handled[at].clear();
    c.lists.failed << link;
    AppendLog(LogView::Info, QStringLiteral("提示：已启用强制发布，继续处理本文"), LogColour::Green);
    return 0;
}

bool IsNew(const StepContext& c, const QString& link) {
    // A link qualifies only when it is non-empty, followable, not yet taken and not a failed one.
    return !link.isEmpty() && IsFollowableUrl(WideToGbk(link)) && !c.lists.handled.contains(link) && !c.lists.failed.contains(link);
}

// Links in attribute values that match the pattern's group 1.
QStringList AttributeLinks(const QString& pattern, const QString& value) {
    QStringList links;
    // Matches without a group 1 are skipped, so only captured attribute values become links.
    for (const auto& m : RegexMatchAll(pattern, value, true))
        if (m.size() > 1) links << TrimW(m[1]);
    return links;
}

bool ExtensionVariant(StepContext& c, QString& value) {
    const TRDataCj& cj = c.article.Cj;
    // Both the extension list and the attribute names are needed; without either this variant does
    // nothing and reports success.
    if (TrimW(cj.filetype).isEmpty() || cj.filedownsign.isEmpty()) return true;
    const QString alternatives = MemoLinesJoined(cj.filetype).toLower();
    // The pattern captures an attribute value ending in "." plus one listed extension, closed by a
    // quote, space, "/>" or ">". Example: filedownsign "src" and filetype "gif" capture pic/1.gif
    // from src="pic/1.gif".
    const QString pattern = QStringLiteral("(?:") + cj.filedownsign +
                            QStringLiteral(R"() *= *(?:"|')?([^"'>]+\.()") + alternatives +
                            QStringLiteral(R"())(?:"|'| |/>|>))");
    for (const QString& link : AttributeLinks(pattern, value)) {
        if (!IsNew(c, link)) continue;
        c.lists.handled << link;
        const QString name = BaseName(c) + GbkToWide(UrlFileExt(WideToGbk(link)));
        // Only -1 ends the variant; 0 (a failure under forcepost) goes on with the next link.
        if (FetchOne(c, link, name, c.plan.keepfilename ? kNameServer : kNameKeep) < 0) return false;
    }
    return true;
}

bool DynamicVariant(StepContext& c, QString& value) {
    const TRDataCj& cj = c.article.Cj;
    if (TrimW(cj.filedownurl).isEmpty() || cj.filedownsign.isEmpty()) return true;
    for (const QString& rawLine : cj.filedownurl.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString line = TrimW(rawLine);
        if (line.isEmpty()) continue;
        // Each non-blank line of filedownurl is matched as literal text inside the attribute
        // value, and the whole value around it is captured. No extension is known here, so the
        // name is the bare base name.
        const QString pattern = QStringLiteral("(?:") + cj.filedownsign + QStringLiteral(R"() *= *(?:"|')?([^"'>]*)") +
                                TextToPattern(line) + QStringLiteral(R"([^"'>]*)(?:"|'| |/>|>))");
        for (const QString& link : AttributeLinks(pattern, value)) {
            if (!IsNew(c, link)) continue;
            c.lists.handled << link;
            if (FetchOne(c, link, BaseName(c), c.plan.keepfilename ? kNameServer : kNameAddExt) < 0) return false;
        }
    }
    return true;
}

// Lets the list variant accept a link without an extension when it contains one of the
// dynamic-address lines.
bool MatchesDynamicLine(const TRDataCj& cj, const QString& link) {
    for (const QString& rawLine : cj.filedownurl.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString line = TrimW(rawLine);
        if (!line.isEmpty() && RegexIsMatch(TextToPattern(line), link)) return true;
    }
    return false;
}

// The value holds one link per line or per "#-0-#" piece. Example: link ending "x.jpg",
// itemextname "png", keepfilename off gives base name + ".png"; with itemextname empty it gives
// base name + ".jpg".
bool ListVariant(StepContext& c, const QString& value, const QString& extName) {
    if (value.isEmpty()) return true;
    QString lines = value;
    lines.replace(QStringLiteral("#-0-#"), QStringLiteral("\r\n"));
    for (const QString& raw : lines.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString link = TrimW(raw);
        if (!IsNew(c, link)) continue;
        const QString ext = GbkToWide(UrlFileExt(WideToGbk(link)));
        const bool keep = c.plan.keepfilename;
        const bool hasOwn = !extName.isEmpty();
        QString name = BaseName(c);
        int mode = kNameKeep;
        if (!ext.isEmpty()) {
            if (!keep) {
                name += hasOwn ? QStringLiteral(".") + extName : ext;
                mode = kNameKeep;
            } else if (hasOwn) {
                name += QStringLiteral(".") + extName;
                mode = kNameServerBase;
            } else {
                mode = kNameServer;
            }
        } else if (MatchesDynamicLine(c.article.Cj, link)) {
            if (!keep) {
                if (hasOwn) name += QStringLiteral(".") + extName;
                mode = hasOwn ? kNameKeep : kNameAddExt;
            } else if (hasOwn) {
                name += QStringLiteral(".") + extName;
                mode = kNameServerBase;
            } else {
                mode = kNameServer;
            }
        } else {
            // Skipped links are not added to handled, so they take no name number and are not
            // counted.
            continue;  // neither an extension nor a dynamic address: not a file
        }
        c.lists.handled << link;
        if (FetchOne(c, link, name, mode) < 0) return false;
    }
    return true;
}

// Each "#-0-#" piece trimmed, empty pieces dropped.
std::string TrimPieces(const std::string& value) {
    std::string out;
    for (const std::string& piece : SplitText(value, "#-0-#")) {
        const std::string t = TrimA(piece);
        if (t.empty()) continue;
        if (!out.empty()) out += "#-0-#";
        out += t;
    }
    return out;
}

}  // namespace

bool DownloadAttachments(TRDataFile& article, const TRDataPlan& plan) {
    if (!article.Cj.down) return true;
    // The stamp comes from the posttime held before it is overwritten on the next line. The new
    // time then picks the dated sub-folder both locally and on the remote side, so the two folders
    // match.
    const QString stamp = article.posttime.toString(QStringLiteral("ddhhmmss"));
    article.posttime = CurrentLocalTime();
    // With no folder in the plan, files go to "upload" beside the executable. Backslashes become
    // slashes and a trailing slash is ensured before the dated part is added.
    QString folder = plan.filepath.empty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/upload")
                                           : GbkToWide(plan.filepath);
    folder.replace('\\', '/');
    if (!folder.endsWith('/')) folder += '/';
    folder += DatedSubFolder(plan.ymdir, article.posttime);
    article.DownDir = folder;
    // When the folder cannot be made, the step fails before any download, and the article keeps
    // its old file lists.
    if (!EnsureFolder(folder)) {
        AppendLog(LogView::Info, QStringLiteral("错误：创建下载文件夹失败"), LogColour::Red);
        return false;
    }
    article.RemoteSubDir = DatedSubFolder(article.Post.ymupdir, article.posttime);
    QString base = article.Post.URLfile;
    if (!base.endsWith('/')) base += '/';
    Downloads lists;
    bool ok = true;
    // Only download items and link-list items are touched; the other item values stay as they are.
    for (TRParaItem& item : article.Items) {
        if (!item.itemdown && !item.itemisurl) continue;
        const int level = item.PageLevel;
        const QString referer = GbkToWide(PageUrlOf(article, level));
        StepContext c{article, plan, referer, stamp, base + article.RemoteSubDir, lists};
        QString value = GbkToWide(item.value);
        if (item.itemdown) {
            // Both variants run on the same value. A false from either stops all items, so the
            // remaining items keep their raw values, but the files saved so far are still recorded
            // below.
            if (!ExtensionVariant(c, value) || !DynamicVariant(c, value)) {
                ok = false;
                break;
            }
            // In download items a failed link removes the whole img or embed tag whose attribute
            // holds it. The link is escaped so it is matched as plain text.
            if (plan.delerrfile)
                for (const QString& link : lists.failed)
                    value = RegexReplace(value,
                                         QStringLiteral("<(img|embed)[^<]*?(?:") + article.Cj.filedownsign +
                                             QStringLiteral(") *=[^<]*?") + RegexEscape(link) +
                                             QStringLiteral(R"([\s\S]*?>)"),
                                         u"", false, true);
        } else {
            if (!ListVariant(c, value, GbkToWide(item.itemextname))) {
                ok = false;
                break;
            }
        }
        std::string bytes = WideToGbk(value);
        // In list items a failed link is removed as text, case-insensitively, leaving an empty
        // piece that TrimPieces can drop.
        if (!item.itemdown && plan.delerrfile)
            for (const QString& link : lists.failed) bytes = QuickReplaceNoCase(bytes, WideToGbk(link), "");
        // Longest links first, so a link never replaces the start of a longer one.
        std::vector<std::pair<std::string, std::string>> order = lists.results;
        // stable_sort keeps download order among links of equal length. Example: links of 20 and
        // 14 bytes are replaced 20 first.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [link, address] : order) bytes = QuickReplaceNoCase(bytes, link, address);
        // Trimming only runs when something failed, since only then can removal have left empty
        // pieces.
        if (plan.delerrfile && item.itemtrim && lists.failed.size() > 0) bytes = TrimPieces(bytes);
        item.value = bytes;
    }
    QStringList savedList;
    for (const QString& s : lists.saved)
        if (!TrimW(s).isEmpty()) savedList << TrimW(s);
    // Both forms are kept; DeleteArticleFiles falls back to the comma-joined text when the list is
    // empty.
    article.SavedFileList = savedList;
    article.SavedFiles = savedList.join(',');
    return ok;
}

// Each entry is a published address. Only its file-name part is used, placed inside the absolute
// download folder; an entry for which PathInFolder gives an empty path is skipped. Afterwards any
// "._tmp" leftovers in that folder are removed.
void DeleteArticleFiles(const TRDataFile& article) {
    if (!article.Cj.down || article.DownDir.isEmpty()) return;
    QStringList entries = article.SavedFileList;
    if (entries.isEmpty())
        for (const QString& e : article.SavedFiles.split(','))
            if (!TrimW(e).isEmpty()) entries << TrimW(e);
    if (entries.isEmpty()) return;
    QString folder = article.DownDir;
    if (!folder.endsWith('/')) folder += '/';
    for (const QString& entry : entries) {
        const QString name = GbkToWide(UrlFileName(WideToGbk(entry)));
        const QString path = PathInFolder(QDir(folder).absolutePath(), name);
        if (!path.isEmpty()) QFile::remove(path);
    }
    DeleteFilesByMask(folder + QStringLiteral("*._tmp"));
}

}  // namespace mk
