// HTML to BBCode: the conversion table, the tag walker's nesting rules, safe addresses
// and the GBK byte form.
#include "text/bbcode.h"
#include "text/codec.h"

#include <gtest/gtest.h>

using namespace mk;

namespace {

// One row of a conversion table: a label streamed into the failure message, the HTML fed in and
// the BBCode the conversion must return. The fields point at UTF-16 string literals, so a row owns
// nothing and stays valid for the whole run. Non-ASCII rows, such as the Chinese one further down,
// need no separate encoding step.
struct Case {
    const char* what;
    const char16_t* html;
    const char16_t* ubb;
};

// Each row stands alone, so a new one can go anywhere in the list. Several rows pin a derived
// value. In "<td colspan=2>", the cell code becomes [td=2,1]: the column span comes first and the
// row span falls back to 1. In "<th width=50 rowspan=3>", it becomes [td=1,3,50]: one column by
// default, three rows, then the width. A table with a background but no width gets 98% as its
// width. Font codes open in the order face, size, color and close in reverse.
const Case kCases[] = {
    {"two characters pass unchanged", u"<b", u"<b"},
    {"text without a tag passes unchanged", u"a &amp; b", u"a &amp; b"},
    {"bold and strong", u"<b>x</b> <strong>y</strong>", u"[b]x[/b] [b]y[/b]"},
    {"italic, underline, strike", u"<i>a</i><em>b</em><u>c</u><strike>d</strike>",
     u"[i]a[/i][i]b[/i][u]c[/u][s]d[/s]"},
    {"a blank b element vanishes", u"x<b>  </b>y", u"xy"},
    {"nested b elements nest", u"<b>a<b>b</b>c</b>", u"[b]a[b]b[/b]c[/b]"},
    {"blockquote inside b is not a nested b", u"<b>a<blockquote>q</blockquote>b</b>",
     u"[b]a[indent]q[/indent]b[/b]"},
    {"bdo is not a b element", u"<b>a</b><bdo>z</bdo>", u"[b]a[/b]z"},
    {"upper-case tags", u"<B>x</B>", u"[b]x[/b]"},
    {"web link", u"<a href='http://a.b/c?d=1'>L</a>", u"[url=http://a.b/c?d=1]L[/url]"},
    {"relative link", u"<a href=/x.html>r</a>", u"[url=/x.html]r[/url]"},
    {"unquoted link ends at a blank", u"<a href=http://a/b target=_blank>t</a>", u"[url=http://a/b]t[/url]"},
    {"mailto link becomes an email code", u"<a href=\"mailto:x@y.z\">m</a>", u"[email=x@y.z]m[/email]"},
    {"javascript link keeps its text", u"<a href=\"javascript:alert(1)\"> t </a>", u"t"},
    {"script scheme in any case keeps its text", u"<a href='JaVaScript:x'>v</a>", u"v"},
    {"a scheme hidden behind character references keeps its text",
     u"<a href='javascript&#58;x'>a</a><a href='java&#x09;script:x'>b</a><a href='javascript&amp;#58;x'>c</a>", u"abc"},
    {"other schemes keep their text", u"<a href='data:text/html,x'>d</a><a href='vbscript:x'>v</a>", u"dv"},
    {"empty link vanishes", u"x<a href='http://a/'> </a>y", u"xy"},
    {"font codes open in order and close in reverse", u"<font face=Arial size=3 color=red>t</font>",
     u"[font=Arial][size=3][color=red]t[/color][/size][/font]"},
    {"div align with bold style", u"<div align=\"center\" style='font-weight:bold'>t</div>",
     u"[align=center][b]t[/b][/align]"},
    {"div without align ends with a line break", u"<div>t</div>x", u"t\r\nx"},
    {"empty span gives a line break", u"a<span> </span>b", u"a\r\nb"},
    {"span style codes", u"<span style='color:rgb(255, 0, 16);font-size:12px'>c</span>",
     u"[color=#FF0010][size=12px]c[/size][/color]"},
    {"double-quoted inline styles become codes", u"<span style=\"font-weight:bold\" class=\"k\">c</span>",
     u"[b]c[/b]"},
    {"double-quoted colour and size styles of a div", u"<div style=\"color:#f00;font-size:14px\">t</div>",
     u"[color=#f00][size=14px]t[/size][/color]\r\n"},
    {"double-quoted style of a font element", u"<font color=red style=\"font-style:italic\">f</font>",
     u"[color=red][i]f[/i][/color]"},
    {"a style left on an unconverted tag is removed with it", u"<em style=\"x>y\">open", u"open"},
    {"double-quoted CSS sizes of a picture and a table",
     u"<img style=\"width:30px;height:40px\" src=a.gif><table style=\"width:80%\"><tr><td>x</td></tr></table>",
     u"[img=30,40]a.gif[/img][table=80%][tr][td]x[/td][/tr][/table]"},
    {"double-quoted class attributes are removed", u"<div class=\"a>b\">t</div>", u"t\r\n"},
    {"event attributes are removed", u"<div onmouseover=\"evil()\" align=left>x</div>", u"[align=left]x[/align]"},
    {"paragraph gets a line break before it", u"a<p>t</p>", u"a\r\nt\r\n"},
    {"line breaks", u"a<br>b<BR/>c", u"a\r\nb\r\nc"},
    {"blocks are removed", u"<script>alert(1)</script>a<style>p{}</style><!-- c -->b<select><option>1</select>",
     u"ab"},
    {"blank entities become blanks and the text is trimmed", u"&nbsp;<b>x</b>&#160;y&shy; ", u"[b]x[/b] y"},
    {"two headings make one size block", u"<h2>A</h2>mid<h2>B</h2>", u"[size=2]AmidB[/size]\r\n"},
    {"headings of two levels", u"<h1>a</h1><H2 class=t>b</h2>", u"[size=1]a[/size]\r\n[size=2]b[/size]\r\n"},
    {"heading runs to the last closing tag of its level", u"<h1>a</h1>b<h1>c</h1>d", u"[size=1]abc[/size]\r\nd"},
    {"unclosed tags are left to the strip", u"<h1>x<td align=left>y<a name=z>w", u"x[td]yw"},
    {"rule", u"a<hr size=1>b", u"a[hr]b"},
    {"table and cells", u"<table><tr><td width=\"100%\">x</td><td colspan=2>y</td></tr></table>",
     u"[table][tr][td]x[/td][td=2,1]y[/td][/tr][/table]"},
    {"cell width and spans", u"<table><tr><th width=50 rowspan=3>h</th></tr></table>",
     u"[table][tr][td=1,3,50]h[/td][/tr][/table]"},
    {"table width and background", u"<table width=\"80%\" bgcolor=#ffcc00><tr><td>x</td></tr></table>",
     u"[table=80%,#ffcc00][tr][td]x[/td][/tr][/table]"},
    {"table background without width", u"<table bgcolor=red><tr><td>x</td></tr></table>",
     u"[table=98%,red][tr][td]x[/td][/tr][/table]"},
    {"table CSS width", u"<table style='width: 300px'><tr><td>x</td></tr></table>",
     u"[table=300][tr][td]x[/td][/tr][/table]"},
    {"row background", u"<table><tr bgcolor='#eeeeee'><td>x</td></tr></table>",
     u"[table][tr=#eeeeee][td]x[/td][/tr][/table]"},
    {"aligned cell", u"<table><tr><td align=center> x </td></tr></table>",
     u"[table][tr][td][align=center]x[/align][/td][/tr][/table]"},
    {"aligned cells stay apart", u"<table><tr><td align=left>  </td><th align=RIGHT>y\r\n</th></tr></table>",
     u"[table][tr][td][align=left] [/align][/td][td][align=RIGHT]y[/align][/td][/tr][/table]"},
    {"image with only a width", u"<img src=\"a.gif\" width=10>", u"[img]a.gif[/img]"},
    {"image with width and height", u"<img src='http://h/a.gif' width=10 height=\"20\"/>",
     u"[img=10,20]http://h/a.gif[/img]"},
    {"image CSS size", u"<img style='width:30px;height:40px' src=a.gif>", u"[img=30,40]a.gif[/img]"},
    {"image without a source vanishes", u"x<img srcset=''>y", u"xy"},
    {"image with a script address vanishes", u"x<img src=\"javascript:alert(1)\">y<img src=' data:x'>", u"xy"},
    {"named anchor keeps its content", u"<a name=\"top\">T</a>x", u"Tx"},
    {"named anchor with an address keeps its content", u"<a href='http://x/' name='n'>t</a>", u"t"},
    {"empty named anchor", u"<a name=top></a>x", u"x"},
    {"quote box", u"<div class='quote'><blockquote>q</blockquote></div>", u"[quote]q[/quote]"},
    {"code box", u"<div class='blockcode'><blockquote>c</blockquote></div>", u"[code]c[/code]"},
    {"lists", u"<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>", u"[list][*]a[*]b[/list][list][*]c[/list]"},
    {"unclosed element is stripped", u"<b>open <i>it</i>", u"open [i]it[/i]"},
    {"remaining tags are stripped", u"<center><tt>x</tt></center>", u"x"},
    {"entities decoded once", u"<i>x</i> &amp;lt; &lt;b&gt; &amp;amp;", u"[i]x[/i] &lt; <b> &amp;"},
    {"quoted > inside an attribute", u"<a href='http://a/?x=>' title=\"a>b\">q</a>", u"[url=http://a/?x=>]q[/url]"},
};

}  // namespace

// Both sides go through toStdString before they are compared, so a failure prints two readable
// strings. The label is the only thing that says which row broke, because the loop gives no test
// name per row.
TEST(HtmlToUbb, ConversionTable) {
    // EXPECT_EQ records a failure and carries on, so one run reports every broken row rather than
    // stopping at the first.
    for (const Case& c : kCases)
        EXPECT_EQ(HtmlToUbbW(QString::fromUtf16(c.html)).toStdString(), QString::fromUtf16(c.ubb).toStdString())
            << c.what;
}

// A link or picture address is checked in the form it is written into its code, and no
// later pass joins, cuts or removes part of a finished code.
TEST(HtmlToUbb, ScriptAddressesHiddenByTagsAndSpacingNeverBecomeLinks) {
    // Each row hides something inside the scheme of an address: a tag, comment, line break, blank
    // or character reference. Where the scheme, once that is removed or decoded, reads as a script
    // scheme, only the link text must be left. Where it turns out to be mailto or http, the code
    // is still made, with the inner tag dropped just as the later strip would drop it. In the
    // relative-address row the tag sits past the first segment, so the address stays and its
    // brackets come out as %5B and %5D.
    const Case cases[] = {
        {"closing tag inside the scheme", u"<a href=\"java</b>script:alert(1)\">x</a>", u"x"},
        {"closing span inside a vbscript scheme", u"<a href=\"vb</span>script:alert(1)\">x</a>", u"x"},
        {"opening tag inside the scheme", u"<a href='java<wbr>script:alert(1)'>x</a>", u"x"},
        {"empty element inside the scheme", u"<a href=\"java<b> </b>script:alert(1)\">x</a>", u"x"},
        {"comment inside the scheme", u"<a href=\"java<!-- c -->script:alert(1)\">x</a>", u"x"},
        {"line break tag inside the scheme", u"<a href=\"java<br>script:alert(1)\">x</a>", u"x"},
        {"line breaks and blanks inside the scheme", u"<a href=\"  java\r\nscr\tipt :alert(1)\">x</a>", u"x"},
        {"character references for letters and spacing",
         u"<a href=\"&#106;ava&#10;script:alert(1)\">x</a><a href=\"java&amp;#115;cript:alert(1)\">y</a>", u"xy"},
        {"colon written as a reference without its semicolon or by name",
         u"<a href=\"javascript&#58alert(1)\">x</a><a href=\"javascript&colon;alert(1)\">y</a>"
         u"<a href=\"javascript&#0000058;alert(1)\">z</a>",
         u"xyz"},
        {"picture with a tag inside the scheme", u"a<img src=\"java<!---->script:alert(1)\">b", u"ab"},
        {"mail address behind a tag", u"<a href=\"mail</b>to:x@y.z\">m</a>", u"[email=x@y.z]m[/email]"},
        {"a tag inside a web address is left out as the strip would", u"<a href=\"http://h/p<wbr>q.html\">t</a>",
         u"[url=http://h/pq.html]t[/url]"},
        {"an address keeps its entities decoded once", u"<a href=\"http://h/?a=1&amp;b=&amp;lt;\">t</a>",
         u"[url=http://h/?a=1&b=&lt;]t[/url]"},
        {"a relative address with a tag inside a later segment stays",
         u"<a href=\"/a/java<b>script</b>:x\">t</a>", u"[url=/a/java%5Bb%5Dscript%5B/b%5D:x]t[/url]"},
        {"a picture keeps its closing code and the text after it",
         u"x<img src=\"http://h/a<.gif\">y>z", u"x[img]http://h/a<.gif[/img]y>z"},
        {"a link keeps its brackets and the text after it", u"<a href=\"http://h/?q=<\">t</a> and b>c",
         u"[url=http://h/?q=<]t[/url] and b>c"},
        {"text between a stray < and > around a code stays", u"1 < 2 <b>x</b> 3 > 2", u"1 < 2 [b]x[/b] 3 > 2"},
        {"page characters shaped like a held code stay text", u"\xFDD0" u"0\xFDD0<b>x</b>\xFDD1" u"1\xFDD1",
         u"\xFDD0" u"0\xFDD0[b]x[/b]\xFDD1" u"1\xFDD1"},
        {"a colour value keeps its code whole", u"<font color=\"red<\">c</font> d>e",
         u"[color=red<]c[/color] d>e"},
    };
    // The same check as the main table: text compared exactly and the label added to any failure.
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToUbbW(QString::fromUtf16(c.html)).toStdString(), QString::fromUtf16(c.ubb).toStdString())
            << c.what;
}

// A bracket in a value would end its code early and let the rest of the value stand as
// codes of its own (a script link among them): addresses write brackets as escapes, and a
// colour, size or font name holding one leaves its code out.
TEST(HtmlToUbb, BracketsInValuesNeverOpenCodesOfTheirOwn) {
    // Each row puts "]" and "[" into a value. Addresses keep their whole text, with every bracket
    // written as %5B or %5D, so the opening code stays a single code. A colour holding a bracket
    // drops only its own code. The font row therefore keeps [size=3], which comes from its size
    // attribute, and the span row, whose style held nothing else, leaves the plain text "c".
    const Case cases[] = {
        {"link address", u"<a href=\"http://a/]x[/url][url=javascript:alert(1)]\">y</a>",
         u"[url=http://a/%5Dx%5B/url%5D%5Burl=javascript:alert(1)%5D]y[/url]"},
        {"mail address", u"<a href=\"mailto:a@b]x[/email][url=javascript:alert(1)]\">m</a>",
         u"[email=a@b%5Dx%5B/email%5D%5Burl=javascript:alert(1)%5D]m[/email]"},
        {"picture address", u"<img src=\"http://a/b.gif[/img][url=javascript:alert(1)]x[/url][img]c.gif\">",
         u"[img]http://a/b.gif%5B/img%5D%5Burl=javascript:alert(1)%5Dx%5B/url%5D%5Bimg%5Dc.gif[/img]"},
        {"font colour", u"<font color=\"red][url=javascript:alert(1)]x[/url][color=red\" size=\"3\">c</font>",
         u"[size=3]c[/size]"},
        {"style colour", u"<span style=\"color:red][url=javascript:alert(1)]x[/url][color=red\">c</span>", u"c"},
    };
    // Exact comparison again; here it is enough, because the escapes and the dropped colour code
    // both show in the expected text.
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToUbbW(QString::fromUtf16(c.html)).toStdString(), QString::fromUtf16(c.ubb).toStdString())
            << c.what;
}

namespace {

// A "<" followed by a letter, "/", "!" or "?", with a ">" anywhere after it: a tag to a
// browser.
bool HoldsTag(const QString& text) {
    // open records whether any earlier "<" was followed by a character that starts a tag. Nothing
    // ever clears it, so any ">" later in the text returns true, however much text lies between.
    // For "1 < 2 > 3", the "<" is followed by a blank, open stays false and the function returns
    // false. For "a <b c" open turns true, but no ">" follows, so the answer is again false.
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // open can only turn true on an earlier step, so the ">" that counts must come after the
        // opening "<". The ">" of "<b>" on its own is not enough.
        if (text[i] == u'>' && open) return true;
        // A "<" in the last position has no next character to test and is passed over, as are all
        // characters other than "<" and ">".
        if (text[i] != u'<' || i + 1 >= text.size()) continue;
        const char16_t n = text[i + 1].unicode();
        // Only ASCII letters count as the start of a tag name. "/", "!" and "?" cover the closing
        // tags, comments, declarations and "<?" forms used in the rows below. A "<" followed by
        // "<", ">", "[" or a blank opens nothing.
        open = open || (n >= u'a' && n <= u'z') || (n >= u'A' && n <= u'Z') || n == u'/' || n == u'!' || n == u'?';
    }
    // The end is reached when no "<" ever opened or no ">" followed the one that did.
    return false;
}

}  // namespace

// Every tag left after the conversion goes whole, codes made from elements inside its
// attribute values with it, and the strip never joins pieces into a new tag: without
// character references in the page, no tag reaches the forum.
TEST(HtmlToUbb, LeftoverTagsGoWholeAndLeaveNoTag) {
    // The expected outputs show how leftovers are measured. In "what a strip joins is stripped
    // again", the result "a <> c<>img src=x onerror=alert(1)>" holds no tag: each "<" is followed
    // by ">", which HoldsTag does not count as an opener. In "a < that a code follows opens no
    // tag", the "<" characters stand before "<" and "[", so "<<[b]x[/b]>" is left as text. In the
    // link-address row the leftover tag ends at the ">" inside the address, so the whole opening
    // code goes with it and only "t[/url] y" remains.
    const Case cases[] = {
        {"bold element in a double-quoted attribute", u"<svg title=\"<b>x</b>\" onload=alert(1)>t</svg>", u"t"},
        {"italic element in a double-quoted attribute",
         u"<details open ontoggle=alert(1) title=\"<em>e</em>\">d</details>", u"d"},
        {"single-quoted attribute", u"<svg title='<b>x</b>' onload=alert(1)>t</svg>", u"t"},
        {"unquoted attribute", u"<svg title=<b>x</b> onload=alert(1)>t</svg>", u"t"},
        {"several converted elements in one attribute",
         u"<svg title=\"<b>x</b> and <i>y</i><a href=http://a/>z</a>\" onload=alert(1)>t</svg>", u"t"},
        {"closing tag, comment and declaration holding codes",
         u"</x title=\"<b>x</b>\">c<!x \"<b>y</b>\">d<?x \"<b>z</b>\">e", u"cde"},
        {"a code splitting a tag name", u"<s<b>x</b>vg onload=alert(1)>t", u"t"},
        {"a code splitting a script tag", u"<scr<b>ipt>alert(1)</scr</b>ipt>", u"alert(1)"},
        {"a picture tag the picture step left", u"a<img title=\"<b>x</b>\" src=a.gif>b", u"ab"},
        {"a link holding a code in another attribute", u"<a title=\"<b>x</b>\" href=\"http://a/\">t</a>",
         u"[url=http://a/]t[/url]"},
        {"a font element holding a code in another attribute", u"<font title='<i>x</i>' color=red>f</font>",
         u"[color=red]f[/color]"},
        {"a tag around a stray < and a code", u"<x 1 < 2 <i>y</i> 3 > 2", u" 2"},
        {"a stray < and > around a code stay", u"1 < 2 <b>x</b> 3 > 2", u"1 < 2 [b]x[/b] 3 > 2"},
        {"a tag ending at a > inside a link address goes with that code",
         u"<x <a href=\"http://h/?q=>\">t</a> y", u"t[/url] y"},
        {"a tag split by an unclosed tag", u"<<b>img src=x onerror=alert(1)>", u""},
        {"a tag split by a closing tag", u"<</b>img src=x onerror=alert(1)>", u""},
        {"a tag split by an empty element", u"<<i></i>svg onload=alert(1)>t", u"t"},
        {"what a strip joins is stripped again", u"a <<b>> c<<b>>img src=x onerror=alert(1)>",
         u"a <> c<>img src=x onerror=alert(1)>"},
        {"a < that a code follows opens no tag", u"<<<b>x</b>>img src=x onerror=alert(1)>",
         u"<<[b]x[/b]>img src=x onerror=alert(1)>"},
        {"tags joined inside an address are stripped again", u"<a href=\"http://h/<<b>x>y\">t</a>",
         u"[url=http://h/y]t[/url]"},
        {"an address writes a < that opens a tag as an escape",
         u"<a href=\"http://h/?q=<x\">t</a> and b>c<img src=\"http://h/<i>a</i>.gif\">",
         u"[url=http://h/?q=%3Cx]t[/url] and b>c[img]http://h/%3Ci[/img]a.gif\">"},
        {"a colour that opens a tag leaves its code out", u"<font color=\"red<s\">c</font>>", u"c>"},
        // A "<" that opens no tag and a later ">" go together only with plain text between.
        {"stray < and > around plain text go", u"i <= n => end", u"i  end"},
        {"stray < and > around a removed tag stay", u"i <= n <code>s += i</code> => end",
         u"i <= n s += i => end"},
        {"stray < and > around removed tags in Chinese text stay", u"涨幅<5%的股票<sup>[1]</sup>以及涨幅>10%的",
         u"涨幅<5%的股票[1]以及涨幅>10%的"},
        {"a stray < before a removed tag and a later tag", u"a <1 <sub>2</sub> b <x> c > d",
         u"a <1 2 b  c > d"},
        {"a tag around a stray < and a removed tag still goes", u"<x 1 < 2 <sup>3</sup> 4 > 5", u" 5"},
        {"a stray < joined to a letter by a removal still opens a tag", u"a <<sup>img src=x onerror=alert(1)> b",
         u"a  b"},
    };
    // Every row gets two checks: the exact text, then HoldsTag as a test that does not depend on
    // the expected string being right.
    for (const Case& c : cases) {
        const QString html = QString::fromUtf16(c.html);
        const QString ubb = HtmlToUbbW(html);
        // The exact check comes first so that a changed output shows as a diff, even when it still
        // holds no tag.
        EXPECT_EQ(ubb.toStdString(), QString::fromUtf16(c.ubb).toStdString()) << c.what;
        // The message adds the actual output, because HoldsTag reports only true or false.
        EXPECT_FALSE(HoldsTag(ubb)) << c.what << ": " << ubb.toStdString();
    }
}

// A relative address keeps a plain "&" in its first segment; a reference there that may
// stand for the colon of a scheme, in any of its spellings, still makes it unsafe.
TEST(HtmlToUbb, AmpersandsInRelativeAddresses) {
    // The rows show how often an address is decoded. "a&amp;amp;amp;amp;#59;b.html" comes out with
    // one "amp;" fewer, while "a&#38;#38;#38;#38;b.html" comes out exactly as written. A link is
    // dropped whenever the references left over, in any spelling the rows use (by name, by decimal
    // or hex number, padded with zeros, with or without the semicolon), still stand for a colon. A
    // number that is not the colon, as in "a&#59b", leaves the address unchanged. A reference cut
    // short or split by a blank still drops the link.
    const Case cases[] = {
        {"plain ampersand in the first segment", u"<a href=\"a&b.html\">r</a>", u"[url=a&b.html]r[/url]"},
        {"escaped ampersand in the first segment", u"<a href=\"a&amp;b.html\">r</a>", u"[url=a&b.html]r[/url]"},
        {"ampersand in a query", u"<a href=\"page.php?a=1&b=2\">p</a>", u"[url=page.php?a=1&b=2]p[/url]"},
        {"ampersand in a picture address", u"<img src=\"x&y.gif\">", u"[img]x&y.gif[/img]"},
        {"ampersand before a number that is no colon", u"<a href=\"a&#59b\">r</a>", u"[url=a&#59b]r[/url]"},
        {"colon by name, with or without its semicolon",
         u"<a href=\"javascript&colon;x\">1</a><a href=\"javascript&colon\">2</a><a href=\"javascript&Colon;x\">3</a>",
         u"123"},
        {"colon by number, with or without its semicolon, zero-padded",
         u"<a href=\"javascript&#58x\">1</a><a href=\"javascript&#x3a;x\">2</a><a href=\"javascript&#X3Ax\">3</a>"
         u"<a href=\"javascript&#0000058;x\">4</a><a href=\"javascript&#x00003A;x\">5</a>",
         u"12345"},
        {"colon behind escaped ampersands",
         u"<a href=\"javascript&amp;colon;x\">1</a><a href=\"javascript&amp;amp;amp;amp;colon;x\">2</a>"
         u"<a href=\"javascript&AMP;colon;x\">3</a><a href=\"javascript&#38;colon;x\">4</a>"
         u"<a href=\"javascript&#38;#58;x\">5</a><a href=\"javascript&ampcolon;x\">6</a>",
         u"123456"},
        // Escaped more often than the address is decoded: the ampersands left over still
        // stand before a colon.
        {"colon behind ampersands escaped more often than decoded",
         u"<a href=\"javascript&#38;#38;#38;#38;#58;alert(1)\">x</a>"
         u"<a href=\"javascript&amp;amp;amp;amp;#58;alert(1)\">y</a>"
         u"<a href=\"javascript&#x26;#x26;#x26;#x26;colon;alert(1)\">z</a>"
         u"<a href=\"javascript&amp;#38;amp;#38;#x3a;alert(1)\">w</a>",
         u"xyzw"},
        {"ampersands escaped more often than decoded before no colon",
         u"<a href=\"a&#38;#38;#38;#38;b.html\">r</a><a href=\"a&amp;amp;amp;amp;#59;b.html\">s</a>",
         u"[url=a&#38;#38;#38;#38;b.html]r[/url][url=a&amp;amp;amp;#59;b.html]s[/url]"},
        {"colon reference cut short or split by a blank",
         u"<a href=\"javascript&#58 1;alert(1)\">1</a><a href=\"javascript&#5 8;alert(1)\">2</a>", u"12"},
        {"picture with a colon reference", u"a<img src=\"javascript&colon;alert(1)\">b", u"ab"},
    };
    // Each row is a single exact comparison; where a link is dropped, the expected text is just
    // its visible label, run together with the other rows.
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToUbbW(QString::fromUtf16(c.html)).toStdString(), QString::fromUtf16(c.ubb).toStdString())
            << c.what;
}

// 5000 nested "<b>x" openings are followed by 5000 closings. The test does not fix how deep the
// walker converts. It requires the first two levels to become codes, every deeper tag that is not
// converted to be stripped, and no text to be lost.
TEST(HtmlToUbb, DeepNestingIsBoundedAndStripped) {
    QString html;
    // Each round adds one level and one "x", so the input holds exactly 5000 of them. The count at
    // the end is exact for that reason.
    for (int i = 0; i < 5000; ++i) html += QStringLiteral("<b>x");
    for (int i = 0; i < 5000; ++i) html += QStringLiteral("</b>");
    const QString ubb = HtmlToUbbW(html);
    // Only the first two levels are checked as codes; deeper levels may come out as codes or as
    // stripped tags.
    EXPECT_TRUE(ubb.startsWith(QStringLiteral("[b]x[b]x")));
    // No "<" may remain. Both the unconverted openings and the unmatched closings must be
    // stripped.
    EXPECT_FALSE(ubb.contains(u'<'));
    // Stripping removes tags but never the text between them, so all 5000 "x" survive at any
    // depth.
    EXPECT_EQ(ubb.count(u'x'), 5000);
}

// HtmlToUbb takes and returns bytes. Both the input and the expected result are made with
// WideToGbk, so the comparison is byte for byte and does not depend on how the source file is
// encoded.
TEST(HtmlToUbb, ByteFormKeepsGbkText) {
    // The &nbsp; here must come out as a plain blank in the byte form as well, just as it does in
    // the wide table.
    const std::string html = WideToGbk(u"<b>中文</b>&nbsp;<a href=http://a/>链接</a>");
    EXPECT_EQ(HtmlToUbb(html), WideToGbk(u"[b]中文[/b] [url=http://a/]链接[/url]"));
}

// The wide form is compared QString to QString, with no byte conversion on either side, so the
// Hangul text must come through unchanged.
TEST(HtmlToUbb, WideFormKeepsCharactersGbkLacks) {
    EXPECT_EQ(HtmlToUbbW(u"<b>한국어</b>"), QStringLiteral("[b]한국어[/b]"));
}
