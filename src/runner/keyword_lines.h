#pragma once
// Keyword-list tests over a text of lines: the processing rule's required keywords and
// sensitive words for titles and contents. Letters are compared without case (ASCII).
#include <QString>
#include <QStringView>

namespace mk {

// True when the list is empty, or when any non-blank line of it occurs in the subject.
// A line is searched for as it stands (not trimmed).
bool ContainsAnyLine(QStringView list, QStringView subject);
// False for an empty list; otherwise true with the first non-blank line that occurs in
// the subject, else false with an empty found line.
bool FindAnyLine(QStringView list, QStringView subject, QString& found);

}  // namespace mk
