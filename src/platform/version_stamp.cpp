// Reads the markers that the build embeds into MK and gorvi. The version marker is
// "<<MkFileVersion=" + version + ">>"; the reader puts the opening together at run
// time, so the reader's own code never holds a complete marker, and it accepts only a
// version made of digits and dots followed by the closing ">>".
#include "platform/version_stamp.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string_view>

#ifndef MK_EDITION
#define MK_EDITION "std"
#endif

namespace mk {

namespace {

constexpr char kVersionName[] = "MkFileVersion";
constexpr size_t kMaxVersionLength = 40;

// "<<" + name + "=", put together at run time so that the reader's own file never holds
// a complete marker.
std::string markerOpening(const char* name) {
    std::string s = "<<";
    s += name;
    s += "=";
    return s;
}

// The value after one occurrence of the opening, or "" when what follows is not one.
QString valueAt(std::string_view data, size_t pos, const std::function<bool(char)>& allowed, size_t maxLength) {
    size_t end = pos;
    while (end < data.size() && end - pos <= maxLength && allowed(data[end])) ++end;
    if (end == pos || end - pos > maxLength) return {};
    if (data.substr(end, 2) != ">>") return {};
    return QString::fromLatin1(data.data() + pos, qsizetype(end - pos));
}

bool versionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

QByteArray FileMarkerText(const char* name, const QString& value) {
    return QByteArray::fromStdString(markerOpening(name)) + value.toLatin1() + ">>";
}

QString ReadFileMarker(const QString& path, const char* name, const std::function<bool(char)>& allowed,
                       size_t maxLength) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 size = f.size();
    if (size <= 0) return {};
    const uchar* mapped = f.map(0, size);
    QByteArray readCopy;
    std::string_view data;
    if (mapped) {
        data = std::string_view(reinterpret_cast<const char*>(mapped), size_t(size));
    } else {
        readCopy = f.readAll();
        data = std::string_view(readCopy.constData(), size_t(readCopy.size()));
    }
    const std::string opening = markerOpening(name);
    const std::boyer_moore_horspool_searcher searcher(opening.begin(), opening.end());
    auto it = data.begin();
    while (true) {
        it = std::search(it, data.end(), searcher);
        if (it == data.end()) return {};
        const size_t pos = size_t(it - data.begin()) + opening.size();
        const QString v = valueAt(data, pos, allowed, maxLength);
        if (!v.isEmpty()) return v;
        ++it;
    }
}

QByteArray VersionStampText(const QString& version) { return FileMarkerText(kVersionName, version); }

QString ReadVersionStamp(const QString& path) {
    return ReadFileMarker(path, kVersionName, versionChar, kMaxVersionLength);
}

QString BuildEdition() { return QStringLiteral(MK_EDITION); }

}  // namespace mk
