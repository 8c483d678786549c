#pragma once
// The help texts behind the "?" icons of the rule editors, kept as data: each icon name
// maps to the caption of the help popup and its body (lines joined by CR LF). The windows
// only place the icons and show what these tables give.
#include <QString>
#include <QStringList>

#include <vector>

namespace mk {

struct HelpText {
    QString caption;
    QString body;
};

// One icon's row of a table: the caption and the body's lines; `withTags` appends the
// table's closing block (the collection editor's tag notes).
struct HelpRow {
    const char* icon;
    QString caption;
    QStringList lines;
    bool withTags = false;
};

// The row of `icon` in `rows` (the closing block appended where the row asks), and the
// icon names of a table in order.
HelpText FindHelpText(const std::vector<HelpRow>& rows, const QString& icon, const QStringList& closingBlock = {});
QStringList HelpIcons(const std::vector<HelpRow>& rows);

// The collection-rule editor's icons (Image1 ... Image19); empty for an unknown icon.
HelpText CjHelpText(const QString& icon);
QStringList CjHelpIcons();

// The posting-rule editor's icons (Image1 ... Image13); empty for an unknown icon.
HelpText PostHelpText(const QString& icon);
QStringList PostHelpIcons();

}  // namespace mk
