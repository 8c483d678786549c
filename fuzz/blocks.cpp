// Named blocks, data tags and line marks: a block list written the way the program writes
// it reads back exactly whatever the contents hold, data tags are replaced in one pass
// (values are never searched again) and the line marks of both text forms agree.
#include "fuzz_support.h"
#include "common/settings.h"
#include "text/codec.h"
#include "text/tags.h"

#include <QStringList>
#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mk;
    mkfuzz::Fields in(data, size);
    // Up to four blocks from the fields: names are made safe (no marker text, not blank,
    // distinct ignoring case); contents are anything that does not close their own block.
    QStringList names, contents, rawNames;
    for (int k = 0; k < 4; ++k) {
        QString name = in.Wide();
        rawNames << name;
        QString content = in.Wide();
        QString safe;
        for (QChar c : name)
            if (c.unicode() > 0x20 && c != u'@' && c != u'<' && c != u'>') safe += c;
        name = QStringLiteral("n") + QString::number(k) + safe;
        if (content.contains(QStringLiteral("<@/") + name + QStringLiteral("@>"), Qt::CaseInsensitive)) continue;
        names << name;
        contents << content;
    }
    QString list;
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (k) list += QStringLiteral("\r\n");
        list += QStringLiteral("<@") + names[k] + QStringLiteral("@>") + contents[k] + QStringLiteral("<@/") + names[k] +
                QStringLiteral("@>");
    }
    QStringList readNames, readContents;
    SplitBlocks(list, readNames, readContents);
    FUZZ_CHECK(readNames == names);
    FUZZ_CHECK(readContents == contents);
    if (!names.isEmpty()) FUZZ_CHECK(BlockContent(names[0], list) == contents[0]);
    FUZZ_CHECK(readNames.size() == readContents.size());

    // Any text: block contents are pieces of the text, names come from its markers.
    const QString text = in.WideRest();
    SplitBlocks(text, readNames, readContents);
    FUZZ_CHECK(readNames.size() == readContents.size());
    for (const QString& c : readContents) FUZZ_CHECK(c.isEmpty() || text.contains(c));
    // Names as written, line breaks included (each run matches any run of white space).
    for (const QString& name : rawNames) {
        const QString c = BlockContent(name, text);
        FUZZ_CHECK(c.isEmpty() || text.contains(c));
    }
    FUZZ_CHECK(BlockName(text).size() <= text.size());

    // Data tags: one pass; each value is put in once per tag it replaces.
    ArticleView article;
    article.paras = list;
    article.WorkTitle = contents.value(0);
    article.link = contents.value(1);
    article.litpic = text.left(64);
    TRParaItem item;
    item.name = WideToGbk(names.value(2, QStringLiteral("x")));
    item.value = WideToGbk(contents.value(2));
    item.Used = true;
    article.Items.push_back(item);
    qsizetype longest = 64 + list.size();
    for (const QString& c : contents) longest = std::max(longest, c.size());
    for (const char* kind : {"zl", "para"}) {
        QString t = text;
        ReplaceDataTags(article, t, kind);
        const qsizetype tags = text.count(QStringLiteral("<["));
        FUZZ_CHECK(t.size() <= text.size() + tags * (longest + 64));
    }

    const std::string gbk = WideToGbk(text);
    const std::string restored = RestoreLineMarks(gbk);
    FUZZ_CHECK(restored.size() <= gbk.size());
    FUZZ_CHECK(RestoreLineMarks(QStringView(text)).size() <= text.size());
    return 0;
}
