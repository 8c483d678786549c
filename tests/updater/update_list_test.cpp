// Reading the update list: result codes, kept releases, listed files and refused entries.
#include "update_site.h"

#include "updater/update_list.h"
#include "updater/update_window.h"

#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using namespace mktest;

// Builds one `<release>` element with a fixed date and log. An empty `ver` leaves the attribute
// out, so `release("20510", "")` yields `<release
// ver="20510"><title>t</title>…<downfiles></downfiles></release>`, and `release("", "")` yields a
// release with no version at all.
std::string release(const std::string& ver, const std::string& files, const std::string& title = "t") {
    return "<release" + (ver.empty() ? std::string() : " ver=\"" + ver + "\"") + "><title>" + title +
           "</title><date>2026-01-02</date><log>notes</log><downfiles>" + files + "</downfiles></release>";
}

// Maps each served list to the code `FetchUpdateList` returns. 1 means a release to offer was
// found: 20510 against installed 20500 gives 1, while 20500 against 20500 gives 0, so an equal
// version is not newer. The failure codes are 253 for a list or signature that is refused, 254
// when nothing is served, 255 for an empty installed version and 251 for XML that breaks
// mid-parse.
TEST(FetchUpdateList, ResultCodes) {
    struct Case {
        const char* what;
        std::string list;  // "" serves nothing
        bool signedOk;
        QString installed;
        int want;
    } cases[] = {
        {"newer release", ListXml(release("20510", "")), true, "20500", 1},
        {"all releases old", ListXml(release("20500", "") + release("20400", "")), true, "20500", 0},
        {"release without ver always kept", ListXml(release("", "")), true, "99999", 1},
        {"empty list", "<?xml version=\"1.0\"?><main></main>", true, "20500", 0},
        {"not XML", "hello world", true, "20500", 253},
        {"does not end with </main>", "<?xml version=\"1.0\"?><main></main><x/>", true, "20500", 253},
        {"bad signature", ListXml(release("20510", "")), false, "20500", 253},
        {"nothing served", "", true, "20500", 254},
        {"empty installed version", ListXml(release("20510", "")), true, "", 255},
        {"broken XML", "<?xml version=\"1.0\"?><main><a></main>", true, "20500", 251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        // With no list routed, the fetch finds nothing to read, which is the 254 case.
        if (!c.list.empty()) site.serveList(c.list, c.signedOk);
        // Each case gets its own site and window, so no fetched state carries from one case to the
        // next.
        mk::Tfrm_update w;
        EXPECT_EQ(mk::FetchUpdateList(w, "std", c.installed), c.want);
    }
}

// Peak memory of this process so far, in bytes.
int64_t PeakRss() {
    // The struct is zeroed before the call. On Linux `ru_maxrss` counts kilobytes, hence the
    // factor of 1024.
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return int64_t(u.ru_maxrss) * 1024;
}

// A server that cannot sign can still send a list or a signature without end, or a
// gzip-coded list that unpacks a thousandfold: the updater reads no more than the update
// files' limit, before any signature is checked, and fails the fetch (获取更新信息失败, or
// 获取更新信息无效 without a signature); neither the bytes sent nor the memory used go far
// past that limit.
TEST(FetchUpdateList, BodiesWithoutEndOrUnpackingPastTheLimitAreNotRead) {
    const std::string list = ListXml(release("20510", ""));
    // An endless body is cut off by the test server at 256 MiB (268435456 bytes), far beyond what
    // the fetch should take.
    const uint64_t cap = uint64_t(256) << 20;
    std::string bomb;  // 256 MiB of zeros in about 260 KB
    // Sixteen concatenated gzip members of 16 MiB of zeros each unpack to 16 × 16 MiB = 256 MiB.
    const std::string block = GzipMember(std::string(16 << 20, '\0'));
    for (int i = 0; i < 16; ++i) bomb += block;
    struct Case {
        const char* what;
        std::function<void(UpdateSite&)> serve;
        int want;
    } cases[] = {
        {"a list without end", [&](UpdateSite& s) { s.serveList(list); s.server.route("/u/stdlist.xml").body(list).endless(cap); }, 254},
        {"a gzip-coded list unpacking to 256 MiB",
         [&](UpdateSite& s) {
             // `serveList` first routes a valid list and signature, and the next line replaces
             // only the list body, so the signature still matches the unpacked list.
             s.serveList(list);
             s.server.route("/u/stdlist.xml").header("Content-Encoding", "gzip").body(bomb);
         },
         254},
        {"a signature without end",
         [&](UpdateSite& s) {
             // The signature here is a genuine one for the served list, but it is sent without
             // end, so the case fails on length rather than on content.
             s.serveList(list);
             s.server.route("/u/stdlist.xml.sig").body(s.key.sign(list)).endless(cap);
         },
         253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        c.serve(site);
        mk::Tfrm_update w;
        // Peak memory only ever grows, so the difference taken after the fetch counts only how far
        // this fetch pushes the peak above any earlier one.
        const int64_t peak = PeakRss();
        EXPECT_EQ(mk::FetchUpdateList(w, "std", "20500"), c.want);
        // The list must be abandoned well short of the 256 MiB cap. Fewer than 64 MiB sent shows
        // the read stopped early.
        EXPECT_LT(site.server.bodyBytesSent(), uint64_t(64) << 20);
        EXPECT_LT(PeakRss() - peak, int64_t(128) << 20);
    }
}

// The list and its signature are each read within the pace of a text, at the shipped
// bounds with every span 20 times shorter (a minute is 3 s): a list that comes at 2 KiB/s
// but takes longer than the span (scaled from 180 KB in 90 s) is read whole; a signature
// whose server never answers in time is a failed fetch (获取更新信息失败), not an invalid
// list.
TEST(FetchUpdateList, TheListAndItsSignatureKeepThePaceOfAText) {
    // 9 KiB of notes make the list a little over 9216 bytes. At 2 KiB/s that takes about 4.5 s,
    // longer than the 3 s text span at a scale of 20.
    const std::string notes(9 << 10, 'n');
    const std::string list = ListXml(release("20510", "", notes));
    struct Case {
        const char* what;
        std::function<void(UpdateSite&)> serve;
        int want;
    } cases[] = {
        {"a list at 2 KiB/s for longer than the span",
         [&](UpdateSite& s) {
             s.serveList(list);
             // Sending 512 bytes every 250 ms gives the 2 KiB/s the case name states.
             s.server.route("/u/stdlist.xml").body(list).trickle(512, 250);
         },
         1},
        {"a signature that does not come in time",
         [&](UpdateSite& s) {
             s.serveList(list);
             // The list arrives normally and only the signature is held back, so the expected
             // result is the failed-fetch code 254, not the refused-list code 253.
             s.server.route("/u/stdlist.xml.sig").body(s.key.sign(list)).delay(60000);
         },
         254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        // The pace limits are global. They are set for every case before anything is served.
        mk::UpdatePaceLimits = ScaledShippedPace(20);
        c.serve(site);
        mk::Tfrm_update w;
        EXPECT_EQ(mk::FetchUpdateList(w, "std", "20500"), c.want);
    }
}

// A list routed under edition "xyz" is still not found (254), because the fetch does not accept
// that edition. An empty edition gives 255, the same code as an empty installed version.
TEST(FetchUpdateList, AnEditionThatIsNoneOfTheTwoFindsNoList) {
    UpdateSite site;
    site.serveList(ListXml(release("20510", "")), true, "xyz");
    mk::Tfrm_update w;
    EXPECT_EQ(mk::FetchUpdateList(w, "xyz", "1"), 254);
    EXPECT_EQ(mk::FetchUpdateList(w, "", "1"), 255);
}

// The ini is pointed at a plain HTTP server. A request count of zero shows that the address is
// refused before any connection is made.
TEST(FetchUpdateList, AnHttpServerAddressIsRefused) {
    UpdateSite site;
    HttpServer plain;
    plain.route("/u/stdlist.xml").body(ListXml(release("20510", "")));
    mk::IniFile(site.ini()).WriteString("update", "server", QString::fromStdString(plain.url("/u/")));
    mk::Tfrm_update w;
    EXPECT_EQ(mk::FetchUpdateList(w, "std", "1"), 254);
    EXPECT_EQ(plain.requestCount(), 0u);
}

// With 20500 installed, releases 20520 and 20510 are kept and 20400 is dropped. `a.dll` appears in
// both kept releases, and the copy from 20520, listed first, wins with the size of "new a". Entry
// b has no name attribute, so its name comes from the address.
TEST(ListReleases, KeepsNewerReleasesAndTheFirstListedOfDuplicates) {
    UpdateSite site;
    const std::string a = "new a", b = "b body", old = "old a";
    const std::string xml = ListXml(
        release("20520", FileEntry(site.serveFile("a", a), a, "name=\"a.dll\"") +
                              FileEntry(site.serveFile("b", b), b, "path=\"plug\" type=\"run\" umod=\"1\" compress=\"2\""),
                "second") +
        release("20510", FileEntry(site.serveFile("a1", old), old, "name=\"a.dll\""), "first") +
        release("20400", FileEntry(site.serveFile("z", "z"), "z", "")));
    site.serveList(xml);
    mk::Tfrm_update w;
    ASSERT_EQ(mk::FetchUpdateList(w, "std", "20500"), 1);
    EXPECT_EQ(w.UpdHighestVer, 20520);
    ASSERT_TRUE(mk::ListReleases(w));
    ASSERT_EQ(w.UpdFiles.size(), 2u);
    EXPECT_EQ(w.UpdFileTotal, 3);  // the duplicate still counts
    EXPECT_EQ(w.UpdFiles[0].name, "a.dll");
    EXPECT_EQ(w.UpdFiles[0].size, int64_t(a.size()));
    EXPECT_EQ(w.UpdFiles[1].name, "b");  // from the address
    EXPECT_EQ(w.UpdFiles[1].path, "plug");
    EXPECT_EQ(w.UpdFiles[1].type, "run");
    EXPECT_EQ(w.UpdFiles[1].umod, 1);
    EXPECT_EQ(w.UpdFiles[1].compress, 2);
    const QString log = w.rlog->toPlainText();
    EXPECT_TRUE(log.contains("second")) << log.toStdString();
    EXPECT_TRUE(log.contains("日期：2026-01-02"));
    // Nothing from the dropped 20400 release reaches the log.
    EXPECT_FALSE(log.contains("2040"));
    EXPECT_EQ(w.UpdateTag(), 0);
    EXPECT_TRUE(w.btn_update->isEnabled());
}

// Each entry is unchecked at fetch time, which still returns 1, but `ListReleases` then rejects
// the whole list. It keeps no files, replaces the log with the failure text, sets the tag to 1 and
// relabels the button.
TEST(ListReleases, RefusesEntriesItCannotCheckOrThatLeaveTheFolder) {
    struct Case {
        const char* what;
        std::string entry;
    } cases[] = {
        {"missing size", "<file sha256=\"" + Sha256Hex("x") + "\">https://h/x</file>"},
        {"size 0", "<file size=\"0\" sha256=\"" + Sha256Hex("x") + "\">https://h/x</file>"},
        {"missing digest", "<file size=\"1\">https://h/x</file>"},
        {"http address", FileEntry("http://h/x", "x", "")},
        {"absolute path", FileEntry("https://h/x", "x", "path=\"/etc\"")},
        {"dot-dot in path", FileEntry("https://h/x", "x", "path=\"a/../../b\"")},
        {"dot-dot in name", FileEntry("https://h/x", "x", "name=\"..\\evil\"")},
        {"drive letter", FileEntry("https://h/x", "x", "path=\"C:\\win\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateSite site;
        site.serveList(ListXml(release("20510", c.entry)));
        mk::Tfrm_update w;
        ASSERT_EQ(mk::FetchUpdateList(w, "std", "20500"), 1);
        EXPECT_FALSE(mk::ListReleases(w));
        EXPECT_TRUE(w.UpdFiles.empty());
        EXPECT_EQ(w.rlog->toPlainText(), "解析更新信息失败");
        EXPECT_EQ(w.UpdateTag(), 1);
        EXPECT_EQ(w.btn_update->text(), "重试");
    }
}

// The size "1,234" reads as 1234. In the address, `&amp;amp;` becomes `&amp;` after XML parsing,
// and the assertion shows it is decoded once more to `&`, giving `?a=1&b=2`.
TEST(ListReleases, SizeWithThousandsSeparatorsAndEntitiesInTheAddress) {
    UpdateSite site;
    const std::string body(1234, 'x');
    site.server.route("/f/q").body(body);
    const std::string entry = "<file size=\"1,234\" sha256=\"" + Sha256Hex(body) + "\" name=\"q.bin\">" +
                              site.server.url("/f/q") + "?a=1&amp;amp;b=2</file>";
    site.serveList(ListXml(release("20510", entry)));
    mk::Tfrm_update w;
    ASSERT_EQ(mk::FetchUpdateList(w, "std", "20500"), 1);
    ASSERT_TRUE(mk::ListReleases(w));
    ASSERT_EQ(w.UpdFiles.size(), 1u);
    EXPECT_EQ(w.UpdFiles[0].size, 1234);
    EXPECT_TRUE(w.UpdFiles[0].url.endsWith("?a=1&b=2")) << w.UpdFiles[0].url.toStdString();
}

}  // namespace
