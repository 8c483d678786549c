#pragma once
// Version stamp of the program files: every program file carries a marker with its
// file version, put there at build time, and this reads it back from the file without
// running it (the update check compares it with the announced updater version, and a
// restart through the updater needs an updater that carries one).
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>

namespace mk {

// A marker "<<" + name + "=" + value + ">>" embedded in a file, read back without running
// the file: the value of the first occurrence whose value is 1 to maxLength characters
// that allowed accepts, closed by ">>"; empty when the file is missing, unreadable or
// holds none. FileMarkerText is such a marker.
QString ReadFileMarker(const QString& path, const char* name, const std::function<bool(char)>& allowed,
                       size_t maxLength);
QByteArray FileMarkerText(const char* name, const QString& value);

// The file version stamped into the program file at path ("2.6.2.0"); empty when the
// file is missing, unreadable or carries no stamp.
QString ReadVersionStamp(const QString& path);

// The marker text that stamps a file with this version (what the build embeds; tests
// write it into stand-in files).
QByteArray VersionStampText(const QString& version);

// The edition identifier of this build (one short lower-case word, fixed at build time).
QString BuildEdition();

}  // namespace mk
