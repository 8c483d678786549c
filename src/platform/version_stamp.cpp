// Reads the version marker that the build embeds into MK and gorvi. The marker is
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

std::string markerOpening() {
    std::string s = "<<MkFile";
    s += "Version=";
    return s;
}

constexpr size_t kMaxVersionLength = 40;

// The version after one occurrence of the opening, or "" when what follows is not one.
QString versionAt(std::string_view data, size_t pos) {
    size_t end = pos;
    while (end < data.size() && end - pos <= kMaxVersionLength &&
           ((data[end] >= '0' && data[end] <= '9') || data[end] == '.'))
        ++end;
    if (end == pos || end - pos > kMaxVersionLength) return {};
    if (data.substr(end, 2) != ">>") return {};
    return QString::fromLatin1(data.data() + pos, qsizetype(end - pos));
}

}  // namespace

QByteArray VersionStampText(const QString& version) {
    return QByteArray::fromStdString(markerOpening()) + version.toLatin1() + ">>";
}

QString ReadVersionStamp(const QString& path) {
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
    const std::string opening = markerOpening();
    const std::boyer_moore_horspool_searcher searcher(opening.begin(), opening.end());
    auto it = data.begin();
    while (true) {
        it = std::search(it, data.end(), searcher);
        if (it == data.end()) return {};
        const size_t pos = size_t(it - data.begin()) + opening.size();
        const QString v = versionAt(data, pos);
        if (!v.isEmpty()) return v;
        ++it;
    }
}

QString BuildEdition() { return QStringLiteral(MK_EDITION); }

}  // namespace mk
