#include "text/htmlutil.h"

#include "text/codec.h"
#include "text/entities.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace mk;

namespace {
QString W(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TEST(Entities, DecodeHtmlEntities) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"&amp;lt;", "<"},                       // "&amp;" first, then the "&lt;" it leaves
        {"&amp;amp;", "&amp;"},                  // one pass per row, no rescan
        {"&#20013;&#x4E2D;&#X4e2d;", "中中中"},
        {"&#x1F600;", "&#x1F600;"},              // more than 4 hex digits: not a reference
        {"&#x4;", "&#x4;"},                      // fewer than 2 hex digits
        {"&#x41", "&#x41"},                      // no ";"
        {"&#1234567;", "&#1234567;"},            // more than 6 decimal digits
        {"&#65;&#x42;", "AB"},
        {"&#38;lt;", "<"},                       // a numeric "&" feeds the named pass
        {"&#128512;x", "?x"},                    // above U+FFFF: GBK cannot hold it
        {"&#0;&#xD800;", "??"},
        {"&#8364;&euro;", "€€"},
        {"&eacute;", "é"},
        {"&Eacute;x", "?x"},                     // never a lone byte that joins the "x"
        {"&times;&divide;&deg;&sect;", "×÷°§"},
        {"&hellip;&oline;&sim;", "…￣～"},
        {"&nbsp;|&quot;&gt;", " |\">"},
        {"&Alpha;&omega;&sigma;", "Αωσ"},
        {"&OElig;&ensp;&sigmaf;&rArr;", "????"},
        {"&AMP;&Nbsp;&unknown;", "&AMP;&Nbsp;&unknown;"},  // names are case-sensitive
        {"a & b", "a & b"},
        {"中文", "中文"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntities(W(c.in)), W(c.out)) << c.in;
}

TEST(Entities, TableHoldsEveryHtml4Name) {
    QSet<QString> names;
    for (const auto& e : kNamedEntities) {
        const QString name = QString::fromLatin1(e.name);
        EXPECT_TRUE(name.startsWith('&') && name.endsWith(';')) << e.name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), int(kNamedEntityCount));  // no name twice
    EXPECT_STREQ(kNamedEntities[0].name, "&amp;");
    for (const char* n : {"&thetasym;", "&diams;", "&yuml;", "&fnof;", "&lrm;", "&Prime;", "&alefsym;"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    // Every decoded name is a character GBK holds, or "?".
    for (const auto& e : kNamedEntities) {
        const QString out = DecodeHtmlEntities(QString::fromLatin1(e.name));
        EXPECT_EQ(out.size(), 1) << e.name;
        EXPECT_EQ(GbkToWide(WideToGbk(out)), out) << e.name;
    }
}

TEST(Entities, DecodeOnGbkBytesChangesOnlyReferences) {
    using namespace std::string_literals;
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a&eacute;b"s, "a\xA8\xA6" "b"s},
        {"&Eacute;b"s, "?b"s},
        {"\xD6\xD0&amp;"s, "\xD6\xD0&"s},
        {"\x81&lt;\xFF"s, "\x81<\xFF"s},   // stray bytes around a reference stay as they were
        {"&#x4E2D;"s, "\xD6\xD0"s},
        {"no refs \x81"s, "no refs \x81"s},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntitiesA(c.in), c.out) << c.in;
}

TEST(Entities, NamedOnlyInPlace) {
    QString s = W("&#65;&lt;&amp;gt;&amp;amp;");
    DecodeNamedEntities(s);
    EXPECT_EQ(s, W("&#65;<>&amp;"));
}

TEST(Escapes, UnicodeAndAll) {
    struct Case { const char* in; const char* out; };
    const Case unicode[] = {
        {"\\u4E2D\\u4e2d\\U4E2D", "中中中"},
        {"\\u4E2", "\\u4E2"},
        {"\\\\u4E2D", "\\中"},
        {"\\u00e9", "é"},
        {"\\ud83d\\ude00!", "?!"},   // one character above U+FFFF, which GBK lacks
        {"\\ud83d", "?"},
        {"no escapes", "no escapes"},
    };
    for (const auto& c : unicode) EXPECT_EQ(DecodeUnicodeEscapes(W(c.in)), W(c.out)) << c.in;

    const Case all[] = {
        {"%u4E2D%20a+b", "中 a b"},
        {"%U4E2D", "中"},
        {"%D6%D0", "中"},
        {"%D6a", "?a"},               // a lone lead byte does not swallow the "a"
        {"&#x4E2D;%41&amp;", "中A&"},
        {"100%", "100%"},
        {"日本", "日本"},
    };
    for (const auto& c : all) EXPECT_EQ(DecodeAllEscapes(W(c.in)), W(c.out)) << c.in;
}

TEST(HtmlText, CollapseSpaces) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a \t\r\n b", "a b"},
        {"  a  ", " a "},
        {"a\u3000b", "a b"},
        {"a\u3000 b", "a  b"},
        {"a&NBSP;b&nbsp;&nbsp;c", "a b  c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        QString s = W(c.in);
        CollapseSpaces(s);
        EXPECT_EQ(s, W(c.out)) << c.in;
    }
}

TEST(HtmlText, CharLength) {
    EXPECT_EQ(CharLength(WideToGbk(W("中a文"))), 3);
    EXPECT_EQ(CharLength(std::string("\x81<", 2)), 2);
    EXPECT_EQ(CharLength(std::string("\x81", 1)), 1);
    EXPECT_EQ(CharLength(""), 0);
}

