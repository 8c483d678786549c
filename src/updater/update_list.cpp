// Reading the update list and listing its releases.
#include "updater/update_list.h"

#include "common/version.h"
#include "platform/process.h"
#include "platform/text.h"
#include "updater/upd_helpers.h"
#include "updater/upd_http.h"
#include "updater/update_pace.h"
#include "updater/update_trust.h"
#include "updater/update_window.h"

#include <QDomElement>
#include <QProgressBar>
#include <QPushButton>

namespace mk {

namespace {

// Up to three attempts, all of them keeping the pace of one text. unanswered, when given,
// tells whether the last attempt failed for want of an answer (no connection, or none in
// time) rather than for what the server sent.
bool fetchWithRetries(const QString& address, std::string& page, std::string& raw, bool* unanswered = nullptr) {
    // One pace is created for all attempts, and after the first attempt a spent pace ends the
    // retries.
    const RequestPace pace = UpdateTextPace();
    if (unanswered) *unanswered = false;
    for (int attempt = 0; attempt < 3 && !UpdCancelled && (attempt == 0 || !pace.Spent()); ++attempt) {
        // Copied on each attempt, because UpdGetPage rewrites its address to the final one and
        // each retry must start from the listed address.
        QString a = address;
        HttpOutcome outcome = HttpOutcome::NotRun;
        const bool got = UpdGetPage(a, QString(), QString(), false, true, true, page, &raw, &pace, &outcome);
        // Only the last attempt decides unanswered.
        if (unanswered) *unanswered = !got && (outcome == HttpOutcome::TimedOut || outcome == HttpOutcome::Failed);
        if (got) return true;
    }
    page.clear();
    raw.clear();
    return false;
}

QString trimmedText(const QDomNode& n) { return TrimW(XmlNodeText(n)); }

}  // namespace

int FetchUpdateList(Tfrm_update& w, const QString& edition, const QString& installedVersion) {
    if (edition.isEmpty() || installedVersion.isEmpty()) return kListBadVersion;
    const QString address = UpdateListAddress(edition);
    std::string page, raw;
    // A list that could not be fetched, or whose cleaned page is blank, fails here.
    if (address.isEmpty() || !fetchWithRetries(address, page, raw) || TrimA(page).empty())
        return kListFetchFailed;
    // A signature that never came (no answer in time) is a failed fetch, not an invalid list.
    std::string sigPage, sigRaw;
    bool unanswered = false;
    // A signature that failed for some other reason, such as a non-2xx reply, goes on as an empty
    // sigRaw for VerifyUpdateSignature to check.
    if (!fetchWithRetries(address + QStringLiteral(".sig"), sigPage, sigRaw, &unanswered) && unanswered)
        return kListFetchFailed;
    // The check covers the raw bytes as served, not the cleaned page.
    if (!VerifyUpdateSignature(QByteArray::fromStdString(raw), QByteArray::fromStdString(sigRaw)))
        return kListInvalid;
    const std::string text = TrimA(page);
    // The cleaned text must start with "<?xml" and end with "</main>". The size test keeps the
    // compare in range, so "<?xml" alone (5 characters) is rejected.
    if (text.rfind("<?xml", 0) != 0 || text.size() < 7 || text.compare(text.size() - 7, 7, "</main>") != 0)
        return kListInvalid;

    QString error;
    // The raw, signed bytes are what gets parsed, not the cleaned page.
    if (!w.infoxml.setContent(QByteArray::fromStdString(raw), &error)) {
        w.ShowFailure(QStringLiteral("警告：") + error);
        return kListXmlError;
    }
    QDomElement root = w.infoxml.documentElement();
    if (root.isNull()) return kListNoData;

    // The walk runs backward, and the previous sibling is read before any removal, so removing n
    // does not lose the position.
    for (QDomNode n = root.lastChild(); !n.isNull();) {
        const QDomNode prev = n.previousSibling();
        if (!n.isElement()) {
            root.removeChild(n);
        } else {
            const QDomElement e = n.toElement();
            if (e.hasAttribute(QStringLiteral("ver"))) {
                const QString ver = TrimW(e.attribute(QStringLiteral("ver")));
                // A release not newer than the installed version is removed; with "120" installed,
                // "120" goes and "121" stays. Elements without ver are kept.
                if (CompareVersion(ver, installedVersion) <= 0) {
                    root.removeChild(n);
                } else {
                    // A ver that is not a plain integer converts to 0 and never raises
                    // UpdHighestVer, which only grows here.
                    const int64_t v = ver.toLongLong();
                    if (v > w.UpdHighestVer) w.UpdHighestVer = v;
                }
            }
        }
        n = prev;
    }
    // Any element left, with or without ver, counts as something newer.
    return root.firstChildElement().isNull() ? kListNothingNew : kListNewer;
}

bool ListReleases(Tfrm_update& w) {
    w.UpdFiles.clear();
    w.UpdFileTotal = 0;
    const QString root = ProgramFolder();
    // Any invalid entry drops everything collected so far and fails the whole listing.
    const auto fail = [&] {
        w.UpdFiles.clear();
        w.ShowFailure(QStringLiteral("解析更新信息失败"));
        return false;
    };
    for (QDomElement rel = w.infoxml.documentElement().firstChildElement(); !rel.isNull();
         rel = rel.nextSiblingElement()) {
        const QDomElement title = rel.firstChildElement(QStringLiteral("title"));
        if (!title.isNull()) w.AddLogLine(trimmedText(title), QColor(0, 0, 255));
        const QDomElement date = rel.firstChildElement(QStringLiteral("date"));
        if (!date.isNull()) w.AddLogLine(QStringLiteral("日期：") + trimmedText(date), Qt::black);
        const QDomElement log = rel.firstChildElement(QStringLiteral("log"));
        if (!log.isNull()) {
            w.AddLogLine(trimmedText(log), Qt::black);
            w.AddLogLine(QString(), Qt::black);
        }
        const QDomElement files = rel.firstChildElement(QStringLiteral("downfiles"));
        if (files.isNull() || !files.hasChildNodes()) continue;
        // Every child node of downfiles is counted, including non-file nodes and duplicates
        // skipped below, so the total can exceed UpdFiles' size.
        w.UpdFileTotal += files.childNodes().count();
        for (QDomNode n = files.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (!n.isElement() || AsciiLowerW(n.nodeName()) != QLatin1String("file")) continue;
            const QDomElement f = n.toElement();
            const QString url = trimmedText(f);
            if (url.isEmpty()) continue;
            TRdownfile d;
            d.url = url;
            d.name = TrimW(f.attribute(QStringLiteral("name")));
            if (d.name.isEmpty()) d.name = FileNameFromUrl(url);
            d.path = TrimW(f.attribute(QStringLiteral("path")));
            bool ok = false;
            // Commas are removed first, so "1,048,576" reads as 1048576; anything else unreadable
            // becomes 0 and fails below.
            d.size = TrimW(f.attribute(QStringLiteral("size"))).remove(QLatin1Char(',')).toLongLong(&ok);
            if (!ok) d.size = 0;
            d.sha256 = AsciiLowerW(TrimW(f.attribute(QStringLiteral("sha256"))));
            if (d.name.isEmpty() || d.size <= 0 || d.sha256.size() != 64 || !IsHttpsAddress(url) ||
                SafeInstallPath(root, d.path, d.name).isEmpty())
                return fail();
            // Files are matched by path and name, and the first entry in document order wins.
            bool dup = false;
            for (const TRdownfile& have : w.UpdFiles)
                if (have.path == d.path && have.name == d.name) dup = true;
            if (dup) continue;
            // Missing or non-numeric values become 0; the result is cut to 8 bits.
            d.umod = uint8_t(TrimW(f.attribute(QStringLiteral("umod"))).toInt());
            d.compress = uint8_t(TrimW(f.attribute(QStringLiteral("compress"))).toInt());
            d.type = TrimW(f.attribute(QStringLiteral("type")));
            w.UpdFiles.push_back(d);
        }
    }
    // The counter starts at 0 of the counted total.
    w.SetCounter(QStringLiteral("0/") + QString::number(w.UpdFileTotal), Qt::black);
    w.SetUpdateTag(0);
    w.btn_update->setText(QStringLiteral("立即更新"));
    w.btn_update->setEnabled(true);
    w.PBar->setValue(0);
    w.pan_pb->setVisible(true);
    return true;
}

}  // namespace mk
