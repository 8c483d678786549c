// The updater's command line: what MK writes is what gorvi reads back.
#include "updater/cmdline.h"

#include <gtest/gtest.h>

namespace {

using mk::ParseUpdaterCommand;
using mk::UpdaterArguments;

// One round trip holds the arguments given to UpdaterArguments and what ParseUpdaterCommand and
// SplitQuotedItems should give back.
struct RoundTrip {
    const char* what;
    int mode;
    int64_t pid;
    QStringList ownCommandLine;
    QString edition;
    QString extra;
    QString wantParams;   // UpdMainParams
    QStringList wantArgs; // MK's arguments when restarted
};

TEST(UpdaterCommandLine, WhatMkWritesGorviReadsBack) {
    const RoundTrip cases[] = {
        {"automatic restart", 0, 5120, {"/opt/mk/MK", "/auto"}, "std", "/auto", " /auto", {"/auto"}},
        {"empty extra parameter", 2, 77, {"/opt/mk/MK"}, "std", "", " ", {}},
        {"blanks in the program path", 1, 9, {"/home/a b/mk dir/MK"}, "pro", "", " ", {}},
        {"quotes in the path", 1, 9, {"/tmp/say \"hi\"/MK", "x"}, "std", "", " ", {}},
        {"extra with blanks and quotes", 1, 3, {"/opt/MK"}, "std", "a \"b\" c", " a \"b\" c", {"a", "b", "c"}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList argv{"/opt/mk/gorvi"};
        argv << UpdaterArguments(c.mode, c.pid, c.ownCommandLine, c.edition, c.extra);
        // The count is the program path plus the five items UpdaterArguments writes, with an empty
        // extra still counting as one item.
        ASSERT_EQ(argv.size(), 6);
        const mk::UpdaterCommand got = ParseUpdaterCommand(argv);
        EXPECT_EQ(got.mode, c.mode);
        EXPECT_EQ(got.pid, c.pid);
        EXPECT_EQ(got.mainPath, c.ownCommandLine.first());
        EXPECT_EQ(got.edition, c.edition);
        // mainParams is a blank followed by the extra text, so an empty extra reads back as one
        // blank. SplitQuotedItems then drops the quotes, turning a "b" c into a, b and c.
        EXPECT_EQ(got.mainParams, c.wantParams);
        EXPECT_EQ(mk::SplitQuotedItems(got.mainParams), c.wantArgs);
    }
}

TEST(UpdaterCommandLine, ItemThreeIsTheQuotedCommandLine) {
    // The example: MK started with /auto as process 5120.
    const QStringList args = UpdaterArguments(0, 5120, {"/opt/mk/MK", "/auto"}, "std", "/auto");
    // The third item quotes each part of the own command line. QuoteItem doubles a quote inside an
    // item, and ExtractQuotedStr reads back the first quoted item, undoing the doubling.
    EXPECT_EQ(args, (QStringList{"0", "5120", "\"/opt/mk/MK\" \"/auto\"", "std", "/auto"}));
    EXPECT_EQ(mk::QuoteItem("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(mk::ExtractQuotedStr("\"C:\\a \"\"x\"\"\\MK.exe\" \"/auto\""), "C:\\a \"x\"\\MK.exe");
}

// Fewer than five items, program name included, mean mode 3 with no parameters. Five items give
// the stated mode but empty parameters, and a mode that is not a number reads as -1.
TEST(UpdaterCommandLine, FewArgumentsMeanStartedByHand) {
    struct Case {
        QStringList argv;
        int mode;
        QString params;
    } cases[] = {
        {{"gorvi"}, 3, ""},
        {{"gorvi", "1", "2", "\"/x\""}, 3, ""},                 // four items: by hand
        {{"gorvi", "1", "2", "\"/x\"", "std"}, 1, ""},          // five: no extra parameter
        {{"gorvi", "zz", "2", "\"/x\"", "std", ""}, -1, " "},   // a mode that is no number
    };
    for (const Case& c : cases) {
        const mk::UpdaterCommand got = ParseUpdaterCommand(c.argv);
        EXPECT_EQ(got.mode, c.mode) << c.argv.join(' ').toStdString();
        EXPECT_EQ(got.mainParams, c.params) << c.argv.join(' ').toStdString();
    }
}

}  // namespace
