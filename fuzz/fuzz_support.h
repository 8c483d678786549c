#pragma once
// Shared pieces of the fuzz targets: one input cut into several fields, and the check
// that stops a run with a readable message when a property fails.
#include "platform/clock.h"
#include "text/codec.h"
#include "text/texthelpers.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace mkfuzz {

// Fields are separated by NUL bytes; the last one asked for takes the rest of the input.
// The first byte picks how wide text is read: odd bytes read the fields as UTF-8 (so
// characters the system code page lacks get in), even ones as GBK, as pages arrive.
class Fields {
public:
    Fields(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {
        if (!rest_.empty()) {
            utf8_ = (static_cast<unsigned char>(rest_[0]) & 1) != 0;
            selector_ = static_cast<unsigned char>(rest_[0]);
            rest_.remove_prefix(1);
        }
    }
    unsigned Selector() const { return selector_; }
    std::string Bytes() {
        const size_t cut = rest_.find('\0');
        const std::string field(rest_.substr(0, cut));
        rest_.remove_prefix(cut == std::string_view::npos ? rest_.size() : cut + 1);
        return field;
    }
    std::string Rest() {
        const std::string field(rest_);
        rest_ = {};
        return field;
    }
    QString Wide() { return ToWide(Bytes()); }
    QString WideRest() { return ToWide(Rest()); }
    QString ToWide(const std::string& b) const { return utf8_ ? mk::Utf8ToWide(b) : mk::GbkToWide(b); }

private:
    std::string_view rest_;
    bool utf8_ = false;
    unsigned selector_ = 0;
};

// Scripted random draws and a fixed clock while one input runs, so every failure replays.
class ScriptedSources {
public:
    explicit ScriptedSources(const QDateTime& now) {
        mk::SetThreadRandomSource([this](int n) { return int(++draws_ % unsigned(n)); });
        mk::SetClockSource([now] { return now; });
    }
    ~ScriptedSources() {
        mk::SetThreadRandomSource(nullptr);
        mk::SetClockSource(nullptr);
    }
    ScriptedSources(const ScriptedSources&) = delete;
    ScriptedSources& operator=(const ScriptedSources&) = delete;

private:
    unsigned draws_ = 0;
};

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace mkfuzz

#define FUZZ_CHECK(cond)                                        \
    do {                                                        \
        if (!(cond)) ::mkfuzz::Fail(__FILE__, __LINE__, #cond); \
    } while (0)
