#pragma once
// The help texts behind the "?" icons of the rule editors, kept as data: each icon name
// maps to the caption of the help popup and its body (lines joined by CR LF). The windows
// only place the icons and show what these tables give.
#include <QString>
#include <QStringList>

namespace mk {

struct HelpText {
    QString caption;
    QString body;
};

// The collection-rule editor's icons (Image1 ... Image19); empty for an unknown icon.
HelpText CjHelpText(const QString& icon);
QStringList CjHelpIcons();

// The posting-rule editor's icons (Image1 ... Image13); empty for an unknown icon.
HelpText PostHelpText(const QString& icon);
QStringList PostHelpIcons();

}  // namespace mk
