#pragma once
// The updater's command line. MK writes it (LaunchUpdater) and gorvi reads it
// (UpdaterMain). It travels as five separate arguments, never through a shell:
//   mode, MK's process id, MK's own command line (each item double-quoted with inner
//   quotes doubled, joined by one blank), the edition identifier, the extra parameter
//   (unquoted; an empty argument when empty).
// Example: gorvi 0 5120 '"/opt/mk/MK" "/auto"' std /auto
#include <QString>
#include <QStringList>
#include <cstdint>

namespace mk {

// '"' + text with every '"' doubled + '"'.
QString QuoteItem(const QString& item);
// Every item quoted, joined by one blank (the program path first, then its parameters).
QString QuotedCommandLine(const QStringList& items);
// The quoted text at the start of text, inner doubled quotes made single; text that
// does not start with a quote gives itself, trimmed.
QString ExtractQuotedStr(const QString& text);
// Items separated by blanks; a double-quoted item may hold blanks, and two quote marks
// inside it stand for one.
QStringList SplitQuotedItems(const QString& text);

// The arguments with which MK starts the updater.
QStringList UpdaterArguments(int mode, int64_t pid, const QStringList& ownCommandLine, const QString& edition,
                             const QString& extraParam);

// What the updater takes from its arguments (its own path first).
struct UpdaterCommand {
    int mode = 3;
    int64_t pid = 0;
    QString mainPath;
    QString mainParams;  // " " + extra parameter with exactly six items, else empty
    QString edition;
};
UpdaterCommand ParseUpdaterCommand(const QStringList& argv);

}  // namespace mk
