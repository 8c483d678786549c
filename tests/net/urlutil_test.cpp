#include "net/urlutil.h"

#include "fixtures/temp_dir.h"
#include "platform/cookie_jar.h"
#include "text/codec.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace mk;

namespace {

std::string Gbk(const char* utf8) { return WideToGbk(QString::fromUtf8(utf8)); }

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

TEST(UrlParts, SiteRootAndBaseFolder) {
    struct Case { std::string url, root, base; };
    const Case cases[] = {
        {"h/a/b", "http://h", "http://h/a/"},
        {"C:/dir/x.htm", "C:", "C:/dir/"},
        {"C:\\dir\\x.htm", "C:", "C:/dir/"},
        {"file://localhost/C:/dir/x.htm", "C:", "C:/dir/"},
        {"http://h/a/b.htm", "http://h", "http://h/a/"},
        {"http://h", "http://h", "http://h/"},
        {"http://h/", "http://h", "http://h/"},
        {"https://h:8080/a/b?x=/y/z", "https://h:8080", "https://h:8080/a/"},
        {"http://h?x=1/2", "http://h", "http://h/"},
        {"http://h/a/b#x/y", "http://h", "http://h/a/"},
        {"HTTP://H/A/", "HTTP://H", "HTTP://H/A/"},
        {"", "", ""},
        {"http:///x", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlSiteRoot(c.url), c.root) << c.url;
        EXPECT_EQ(UrlBaseFolder(c.url), c.base) << c.url;
    }
}

TEST(UrlParts, CleanUrlPath) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"http://h/a/b/../c/./d.htm?x=/../", "http://h/a/c/d.htm?x=/../"},
        {"http://h/../a", "http://h/a"},
        {"http://h/./a", "http://h/a"},
        {"http://h/a/b/../../c", "http://h/c"},
        {"http://h\\a\\..\\b", "http://h/b"},
        {"http://h/a/.htaccess", "http://h/a/.htaccess"},
        {"http://h/a/.x/../b", "http://h/a/.x/../b"},  // a dot segment name stops the cleaning
        {"h/a/../b", "h/b"},
        {"http://h/a/..", "http://h/a/.."},
        {"http://h", "http://h"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanUrlPath(c.in), c.out) << c.in;
}

TEST(UrlParts, CompleteLinkAgainstPage) {
    struct Case { std::string page, link, out; };
    const Case cases[] = {
        {"http://h/x/y.htm", "/a/1.htm", "http://h/a/1.htm"},
        {"http://h/x/y.htm", "b/2.htm", "http://h/x/b/2.htm"},
        {"http://h/x/y/z.htm", "../img/a.gif", "http://h/x/img/a.gif"},
        {"http://h/x/y.htm", "../../../a", "http://h/a"},
        {"http://h/x/y.htm?p=1", "?q=2", "http://h/x/y.htm?q=2"},
        {"http://h/x/y.htm?p=1#t", "#frag", "http://h/x/y.htm?p=1#frag"},
        {"https://h/x/y.htm", "//cdn.h/a.js", "https://cdn.h/a.js"},
        {"h/x/y.htm", "//cdn.h/a.js", "http://cdn.h/a.js"},
        {"http://h", "a.htm", "http://h/a.htm"},
        {"http://h/x/", "  c.htm  ", "http://h/x/c.htm"},
        {"http://h/x/y.htm", "http://o/z", "http://o/z"},
        {"http://h/x/y.htm", "ftp://f/x", "ftp://f/x"},
        {"http://h/x/y.htm", "C:\\f.txt", "C:\\f.txt"},
        {"http://h/x/y.htm", "  ", ""},
        {"", "a.htm", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CompleteLink(c.page, c.link), c.out) << c.page << " + " << c.link;
}

TEST(UrlParts, SchemeTests) {
    EXPECT_TRUE(HasUrlScheme("http://h"));
    EXPECT_TRUE(HasUrlScheme("x1://h"));
    EXPECT_FALSE(HasUrlScheme("://h"));
    EXPECT_FALSE(HasUrlScheme("mailto:a@b"));
    EXPECT_TRUE(IsLocalPath("C:\\x"));
    EXPECT_TRUE(IsLocalPath("d:/x"));
    EXPECT_FALSE(IsLocalPath("1:/x"));
    struct Case { std::string url; bool follow; };
    const Case cases[] = {
        {"http://h/a", true}, {"HTTPS://h/a", true}, {" ftp://h/a", true},
        {"file:///etc/passwd", false}, {"C:/x", false}, {"/etc/passwd", false},
        {"javascript:alert(1)", false}, {"thunder://QUFodHRwOi8vaFpa", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFollowableUrl(c.url), c.follow) << c.url;
}

TEST(UrlParts, NormalizeUrl) {
    // "\x81\x5C" is a GBK character whose trail byte is a backslash.
    const std::string gbkBackslash("\x81\x5C", 2);
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"http:\\/\\/h\\/a", "http://h/a"},
        {"http://h/a\\b.htm?x=a\\b", "http://h/a/b.htm?x=a\\b"},
        {"http://\\h/a", "http://h/a"},
        {"file://localhost/C:/x", "C:/x"},
        {"http://h/a?x=1&amp;y=2&lt;", "http://h/a?x=1&y=2<"},
        {"http://h/" + gbkBackslash + "/a.htm", "http://h/" + gbkBackslash + "/a.htm"},
        {"http://h/" + gbkBackslash + "x", "http://h/" + gbkBackslash + "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeUrl(c.in), c.out) << c.in;
}

TEST(UrlParts, QueryPartAndFormData) {
    EXPECT_EQ(UrlQueryPart("http://h/a?x=1&AMP;y=2?z"), "x=1&y=2?z");
    EXPECT_EQ(UrlQueryPart("http://h/a"), "");
    EXPECT_EQ(QueryToFormData("http://h/p?a=1& b = x y &&c&d=a/b"),
              "a=1\r\nb=x+y\r\nc=\r\nd=a%2Fb\r\n");
    EXPECT_EQ(QueryToFormData("http://h/p? "), "");
    EXPECT_EQ(QueryToFormData("http://h/p"), "");
}

TEST(UrlParts, FileNamesAndExtensions) {
    struct Case { std::string url, name, ext; };
    const Case cases[] = {
        {"http://h/a/b.JPG?x=/y.png", "b.JPG", ".jpg"},
        {"http://h/a/", "", ""},
        {"http://h/dir.x/file", "file", ""},
        {"C:\\dir\\a.TXT", "a.TXT", ".txt"},
        {"http://h/..", "", "."},
        {std::string("http://h/a/\x81\x5C.JPG", 17), std::string("\x81\x5C.JPG", 6), ".jpg"},
        {"", "", ""},
        {"  ", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlFileName(c.url), c.name) << c.url;
        EXPECT_EQ(UrlFileExt(c.url), c.ext) << c.url;
    }
    EXPECT_EQ(FileNameNoExt(" a.b.c "), "a.b");
    EXPECT_EQ(FileNameNoExt("abc"), "abc");
    EXPECT_EQ(FileNameNoExt(" "), "");
    struct Strip { std::string in, out; };
    const Strip strips[] = {
        {"a.jpg?x=1", "a.jpg"}, {"a.php#top", "a.php"}, {"a.jpg?x#y", "a.jpg"},
        {"a.jpg", "a.jpg"}, {"dir.x/a", "dir.x/a"}, {"noext", "noext"},
    };
    for (const auto& s : strips) EXPECT_EQ(StripExtQuery(s.in), s.out) << s.in;
}

TEST(UrlEncoding, DecodeAndEncode) {
    EXPECT_EQ(UrlDecode("%41+%zz%4%"), "A %zz%4%");
    EXPECT_EQ(UrlDecode("%e4%B8%ad"), "\xE4\xB8\xAD");
    EXPECT_EQ(UrlEncodeValue("a b&c/d?e=1;%+<\"\x01"), "a%20b%26c/d?e=1%3B%25%2B%3C%22%01");
    EXPECT_EQ(UrlEncodeValue("!#$'()*,-.:@_~"), "!#$'()*,-.:@_%7E");
    EXPECT_EQ(UrlEncodeValue("\xD6\xD0"), "%D6%D0");
    EXPECT_EQ(FormEncode("a b&c/~!$'()*-.@_"), "a+b%26c%2F%7E!$'()*-.@_");
    EXPECT_EQ(FormDecode("a+b%26"), "a b&");
    // Path-safe: the nine characters that a file name cannot hold are escaped, GBK stays.
    EXPECT_EQ(UrlEncodePath("a%2Fb:c*d\"e<f>g?h|i\\j"), "a%2Fb%3Ac%2Ad%22e%3Cf%3Eg%3Fh%7Ci%5Cj");
    EXPECT_EQ(UrlEncodePath(std::string("\x81\x5C.txt")), std::string("\x81\x5C.txt"));
}

TEST(UrlEncoding, EncodeUrlByParts) {
    const std::string zhong = Gbk("中");
    struct Case { std::string url; int mode; std::string out; };
    const Case cases[] = {
        {"http://h/s?q=" + zhong, 1, "http://h/s?q=%E4%B8%AD"},
        {"http://h/s?q=" + zhong, 0, "http://h/s?q=%D6%D0"},
        {"http://h/s?q=%E4%B8%AD", 1, "http://h/s?q=%E4%B8%AD"},
        {"http://h/" + zhong + ".htm?a=1", 0, "http://h/%E4%B8%AD.htm?a=1"},
        {"http://h/a%20b?x=1", 1, "http://h/a%20b?x=1"},
        {"http://h/s?&a=1&&b &", 1, "http://h/s?a=1&b"},
        {"http://h/s?", 1, "http://h/s"},
        {"http://h/s?q=a b", 1, "http://h/s?q=a%20b"},
        {"http://h/s?q=a+b&r=c d", 1, "http://h/s?q=a+b&r=c%20d"},
        {"http://h/s?=x", 1, "http://h/s?=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeUrl(c.url, c.mode), c.out) << c.url << " mode " << c.mode;
}

TEST(ReplyHeaders, DispositionFileName) {
    // "\x81\x41" is a GBK character whose trail byte is the letter A.
    const std::string gbkA("\x81\x41", 2);
    struct Case { std::string headers, name; };
    const Case cases[] = {
        {"attachment; filename=Report.PDF", "report.pdf"},
        {"Content-Disposition: attachment; filename=\"My File.ZIP\"\r\nX-A: \"y\"\r\n", "my file.zip"},
        {"Content-Disposition: attachment; filename = 'a.TXT'\r\n", "a.txt"},
        {"Content-Disposition: attachment; filename = b.txt ; size=3\r\n", "b.txt"},
        {"Content-Disposition: attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"Content-Disposition: attachment; filename=\"..\\\\x\\\\..\"", ""},
        {"Content-Disposition: attachment; filename=..\r\n", ""},
        {"Content-Disposition: attachment; filename=" + gbkA + "B.TXT\r\n", gbkA + "b.txt"},
        {"Content-Type: text/html\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DispositionFileName(c.headers), c.name) << c.headers;
}

TEST(ReplyHeaders, ContentTypeExt) {
    struct Case { std::string headers, ext; };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: IMAGE/JPEG; charset=x\r\n", ".jpg"},
        {"content-type:text/html\r\n", ".html"},
        {"Content-Type: application/x-netcdf\r\n", ".cdf"},
        {"Content-Type: x-world/x-vrml", ".vrml"},
        {"Content-Type: application/x-unknown\r\n", ""},
        {"Content-Type:\r\nContent-Type: image/png\r\n", ".png"},
        {"Content-Length: 3\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ContentTypeExt(c.headers), c.ext) << c.headers;
    EXPECT_EQ(MimeTypeExt("application/x-cdf"), ".cdf");
    EXPECT_EQ(MimeTypeExt("IMAGE/PNG"), "");
}

TEST(ReplyHeaders, MagicFileExt) {
    using namespace std::string_literals;
    struct Case { std::string bytes, ext; };
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0rest"s, ".jpg"},
        {"\xFF\xD8"s, ""},
        {"BMxx"s, ".bmp"},
        {"GIF89a"s, ".gif"},
        {"GIF"s, ""},
        {"\x0A\x05\x01\x08"s, ".pcx"},
        {"\x89PNG\r\n"s, ".png"},
        {"8BPS"s, ".psd"},
        {"II*\0"s, ".tiff"},
        {"MM\0*"s, ".tiff"},
        {"II*"s, ""},
        {"Rar!\x1A"s, ".rar"},
        {"PK\x03\x04"s, ".zip"},
        {"PK00"s, ".zip"},
        {"PK\x05\x06"s, ""},
        {"<html>"s, ""},
        {""s, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MagicFileExt(c.bytes), c.ext);
}

TEST(SafeNames, BaseNameOnly) {
    const std::string gbkBackslash("\x81\x5C", 2);
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a/b\\c.txt", "c.txt"},
        {"..", ""},
        {".", ""},
        {"a/..", ""},
        {"", ""},
        {"a\x01" "b\x7F.txt", "ab.txt"},
        {" x.txt ", "x.txt"},
        {".hidden", ".hidden"},
        {gbkBackslash + ".txt", gbkBackslash + ".txt"},
        {"d\\" + gbkBackslash + "x", gbkBackslash + "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
    EXPECT_EQ(SafeFileNameW(u"..\\..\\x.txt"), QString("x.txt"));
    EXPECT_EQ(SafeFileNameW(u"a/.."), QString());
    EXPECT_EQ(SafeFileNameW(QString::fromUtf8("中\n文.txt")), QString::fromUtf8("中文.txt"));
}

// Names longer than the file system takes keep a head, a hash of the whole name and their
// extension; what fits is left alone.
TEST(SafeNames, FitFileNameShortensOnlyWhatDoesNotFit) {
    auto utf8Size = [](const std::string& gbk) { return GbkToWide(gbk).toUtf8().size(); };
    const std::string fits(255, 'a');
    EXPECT_EQ(FitFileName(fits), fits);
    EXPECT_EQ(FitFileName(fits.substr(0, 250), 5), fits.substr(0, 250));
    EXPECT_EQ(FitFileName("short.jpg", 5), "short.jpg");
    EXPECT_EQ(FitFileName(""), "");

    struct Case {
        const char* what;
        std::string name;
        int reserve;
        std::string ext;  // expected at the end
    } cases[] = {
        {"one byte over", fits + ".jpg", 0, ".jpg"},
        {"room for a suffix", std::string(300, 'b') + ".tar.gz", 5, ".gz"},
        {"no extension", std::string(400, 'c'), 0, ""},
        {"a long extension is not kept", "x." + std::string(300, 'e'), 0, ""},
        {"Chinese characters take three bytes each", WideToGbk(QString(120, QChar(0x4E2D))) + ".png", 5, ".png"},
        {"escapes are not cut in two", [] {
             std::string s;
             for (int i = 0; i < 90; ++i) s += "a%20";
             return s + ".pdf";
         }(), 0, ".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = FitFileName(c.name, c.reserve);
        EXPECT_LE(utf8Size(out), size_t(kMaxFileNameBytes - c.reserve));
        EXPECT_GE(utf8Size(out), size_t(kMaxFileNameBytes - c.reserve - 3));
        EXPECT_TRUE(out.size() >= c.ext.size() && out.compare(out.size() - c.ext.size(), c.ext.size(), c.ext) == 0)
            << out;
        EXPECT_EQ(SafeFileName(out), out);
        const QString wide = GbkToWide(out);
        EXPECT_TRUE(wide.startsWith(GbkToWide(c.name).left(8))) << out;
        for (qsizetype i = wide.indexOf(u'%'); i >= 0; i = wide.indexOf(u'%', i + 1))
            EXPECT_TRUE(i + 2 < wide.size() && wide[i + 1].isLetterOrNumber() && wide[i + 2].isLetterOrNumber()) << out;
        // A name that differs only near its end gets another shortened name.
        std::string other = c.name;
        other[other.size() - c.ext.size() - 1] ^= 1;
        EXPECT_NE(FitFileName(other, c.reserve), out);
        EXPECT_EQ(FitFileName(c.name, c.reserve), out);
    }
}

TEST(SafeNames, PathStaysInFolder) {
    mktest::TempDir dir;
    EXPECT_EQ(PathInFolder(dir.path(), "a.txt"), QDir::cleanPath(dir.path()) + "/a.txt");
    for (const QString& bad : {QString("../a.txt"), QString(".."), QString("."), QString("a/b"),
                              QString("/etc/passwd"), QString(""), QString("a\\b")}) {
        EXPECT_EQ(PathInFolder(dir.path(), bad), QString()) << bad.toStdString();
    }
}

TEST(FtpAddress, Split) {
    struct Case { QString url, user, password, host, port, path; };
    const QString def = QString::fromLatin1(kFtpDefaultPassword);
    const Case cases[] = {
        {"ftp://u:p@h:2121/pub/f.zip", "u", "p", "h", "2121", "pub/f.zip"},
        {"ftp://h/f.zip", "anonymous", def, "h", "21", "f.zip"},
        {"ftp://h", "anonymous", def, "", "21", ""},
        {"ftp://u@h/f", "anonymous", def, "", "21", ""},
        {"ftp://h/a@b.zip", "anonymous", def, "h", "21", "a@b.zip"},
        {"ftp://u:p@ss@h/x", "u", "p@ss", "h", "21", "x"},
        {"ftp://u:@h/", "u", "", "h", "21", ""},
    };
    for (const auto& c : cases) {
        const FtpUrlParts p = SplitFtpUrl(c.url);
        EXPECT_EQ(p.user, c.user) << c.url.toStdString();
        EXPECT_EQ(p.password, c.password) << c.url.toStdString();
        EXPECT_EQ(p.host, c.host) << c.url.toStdString();
        EXPECT_EQ(p.port, c.port) << c.url.toStdString();
        EXPECT_EQ(p.path, c.path) << c.url.toStdString();
    }
    EXPECT_EQ(def.size(), 13);
    EXPECT_TRUE(def.contains('@'));
}

TEST(DownloaderLinks, Decode) {
    auto b64 = [](const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())).toBase64().toStdString(); };
    struct Case { std::string link, out; };
    const Case cases[] = {
        {"thunder://" + b64("AAhttp://h/a.zipZZ"), "http://h/a.zip"},
        {"THUNDER://" + b64("AAhttp://h/a.zipZZ"), "http://h/a.zip"},
        {"thunder://" + b64("AAhttp://h/a.zipZZ\r\n"), "http://h/a.zip"},
        {"thunder://" + b64("http://h/a.zip"), ""},
        {"thunder://" + b64("AAZZ"), ""},
        {"flashget://" + b64("[FLASHGET]http://h/b.rar[FLASHGET]"), "http://h/b.rar"},
        {"Flashget://" + b64("[FLASHGET]http://h/b.rar[FLASHGET]tail"), "http://h/b.rar"},
        {"flashget://" + b64("http://h/b.rar"), ""},
        {"qqdl://" + b64("http://h/c.exe"), "http://h/c.exe"},
        {"http://h/plain.zip", "http://h/plain.zip"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeDownloaderLink(c.link), c.out) << c.link;
}

TEST(BrowserStore, CookiesForAddressAndVersion) {
    CookieJar& jar = CookieJar::Instance();
    jar.Clear();
    jar.SetClock([] { return int64_t(1'000'000'000); });
    QNetworkCookie plain("sid", "abc");
    plain.setDomain(".site.test");
    plain.setPath("/");
    QNetworkCookie hidden("tok", "xyz");
    hidden.setDomain(".site.test");
    hidden.setPath("/");
    hidden.setHttpOnly(true);
    jar.Insert(plain);
    jar.Insert(hidden);

    std::string cookies = "stale";
    EXPECT_FALSE(GetUrlCookiesEx("http://www.site.test/a", cookies));
    EXPECT_EQ(cookies, "sid=abc; tok=xyz");
    EXPECT_EQ(GetUrlCookies("http://www.site.test/a"), "sid=abc");
    EXPECT_EQ(GetUrlCookies("www.site.test/a"), "sid=abc");
    EXPECT_FALSE(GetUrlCookiesEx("http://other.test/", cookies));
    EXPECT_EQ(cookies, "");
    jar.Clear();
    jar.SetClock(nullptr);

    SetBrowserVersion("");
    EXPECT_EQ(GetIEVersion(), "");
    SetBrowserVersion("118.0.5993.220");
    EXPECT_EQ(GetIEVersion(), "118.0.5993.220");
    SetBrowserVersion("");
}

TEST(FileHelpers, CopyFileByStream) {
    mktest::TempDir dir;
    const QString src = dir.file("src.bin"), dst = dir.file("dst.bin");
    EXPECT_FALSE(CopyFileByStream(dir.file("missing"), dst));
    EXPECT_FALSE(QFile::exists(dst));
    WriteFile(dir.file("empty"), {});
    EXPECT_FALSE(CopyFileByStream(dir.file("empty"), dst));

    QByteArray data(200000, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    WriteFile(src, data);
    WriteFile(dst, "old content that is replaced");
    EXPECT_TRUE(CopyFileByStream(src, dst));
    EXPECT_EQ(ReadFile(dst), data);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);  // no leftovers

    EXPECT_FALSE(CopyFileByStream(src, dir.file("no/such/folder/x")));
}

TEST(FileHelpers, DeleteFilesByMaskTouchesOnlyMatchingFiles) {
    mktest::TempDir dir;
    for (const char* n : {"a.jpg._tmp", "b._tmp", "c.txt", "._tmp.keep", "B._TMP"}) WriteFile(dir.file(n), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir("d._tmp"));
    const QString cwd = QDir::currentPath();

    EXPECT_EQ(DeleteFilesByMask(dir.file("*._tmp")), 2);
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({"._tmp.keep", "B._TMP", "c.txt", "d._tmp"}));
    EXPECT_EQ(QDir::currentPath(), cwd);

    EXPECT_EQ(DeleteFilesByMask(dir.file("c.tx?")), 1);
    EXPECT_EQ(DeleteFilesByMask(dir.file("nothing*")), 0);
    EXPECT_EQ(DeleteFilesByMask(dir.path() + "/missing-folder/*"), 0);
    EXPECT_EQ(DeleteFilesByMask(dir.file("*.*")), 2);
    EXPECT_TRUE(QDir(dir.file("d._tmp")).exists());
}

TEST(FileHelpers, FileSizeOf) {
    mktest::TempDir dir;
    WriteFile(dir.file("f"), QByteArray(1234, 'x'));
    EXPECT_EQ(FileSizeOf(dir.file("f")), 1234);
    EXPECT_EQ(FileSizeOf(dir.file("none")), -1);
    EXPECT_EQ(FileSizeOf(dir.path()), -1);
}

TEST(FileHelpers, CompareFileFieldPosSortsLongestLinkFirst) {
    QStringList lines = {"x \"file\"", "xxxxx \"file\"", "no field", "xx \"file\""};
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString& a, const QString& b) { return CompareFileFieldPos(a, b) < 0; });
    EXPECT_EQ(lines, QStringList({"xxxxx \"file\"", "xx \"file\"", "x \"file\"", "no field"}));
    EXPECT_EQ(CompareFileFieldPos(u"a\"file\"", u"b\"file\""), 0);
}
