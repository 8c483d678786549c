// Regular-expression wrappers over PCRE2 on GBK bytes: patterns prepared once per thread,
// matches walked left to right with a local character-start check, results in the
// caller's text form.
#include "text/regex.h"
#include "text/tags.h"

#include "platform/text.h"
#include "text/codec.h"
#include "text/pump.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mk {
namespace {

constexpr uint32_t kMaxGroups = 99;
// Work limits of one match attempt. A pattern that needs more (catastrophic backtracking)
// counts as "no match" after some tens of milliseconds; ordinary cut patterns over large
// pages stay far below them. The JIT stack and the interpreter's heap are sized so that a
// repeated group such as "(?:.|\n)*" still runs over a page of some hundred kilobytes.
constexpr uint32_t kMatchLimit = 10'000'000;
// Every search is bounded by the limits above, but a pattern can still make each of very
// many searches expensive (thousands of empty alternatives retried at every position).
// A walk over one subject therefore also has a time budget; past it the walk counts as a
// limit hit.
int64_t g_walkBudgetMs = 8000;
constexpr uint32_t kDepthLimit = 10'000'000;
constexpr uint32_t kHeapLimitKib = 128 * 1024;
constexpr size_t kJitStackMax = 32 * 1024 * 1024;
constexpr size_t kCacheSize = 64;

// ---- compiled patterns ----------------------------------------------------------------

pcre2_code* CompileCode(const std::string& pattern) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return nullptr;
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_CASELESS | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP, &err, &errOffset, cc);
    pcre2_compile_context_free(cc);
    if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter runs when this fails
    return code;
}

// The callout number that closes a guarded pattern.
constexpr uint32_t kWholeCharCallout = 255;

struct Compiled {
    pcre2_code* code = nullptr;
    uint32_t groups = 0;
    bool jit = false;  // the JIT compiled it (else every match runs the interpreter)
    std::string source;  // the engine's pattern
    ~Compiled() {
        pcre2_code_free(code);
        pcre2_code_free(guarded_);
    }
    // The pattern followed by a callout that refuses a match whose groups or end fall
    // inside a character. Made on first need (rarely: only after such a match was found);
    // null when the pattern cannot be wrapped.
    const pcre2_code* Guarded() const {
        std::call_once(guardOnce_, [this] {
            guarded_ = CompileCode("(?:" + source + ")(?C" + std::to_string(kWholeCharCallout) + ")");
        });
        return guarded_;
    }

private:
    mutable std::once_flag guardOnce_;
    mutable pcre2_code* guarded_ = nullptr;
};
using CompiledPtr = std::shared_ptr<const Compiled>;

CompiledPtr CompileBytes(const std::string& pattern) {
    pcre2_code* code = CompileCode(pattern);
    if (!code) return nullptr;
    auto compiled = std::make_shared<Compiled>();
    compiled->code = code;
    compiled->source = pattern;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled->groups);
    if (compiled->groups > kMaxGroups) return nullptr;
    size_t jitSize = 0;
    compiled->jit = pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
    return compiled;
}

// How a wide pattern becomes the engine's pattern.
enum class Form : char16_t { Plain = u'p', Anchored = u'a', Cut = u'c' };

// A pattern ready to match: the compiled code (null when the pattern is unusable) and, for a
// cut pattern, its field groups in report order.
struct Prepared {
    CompiledPtr compiled;
    std::vector<std::pair<std::string, uint32_t>> fields;  // field name, group number
};
using PreparedPtr = std::shared_ptr<const Prepared>;

std::string PatternBytes(QStringView pattern);

PreparedPtr PrepareUncached(QStringView pattern, Form form) {
    auto prepared = std::make_shared<Prepared>();
    if (form == Form::Cut) {
        // The cut pattern's own translation: literal text escaped, "<%var%>" a lazy wildcard,
        // each field tag a lazy named group, a leading or trailing tag anchored.
        const QString regex = CutPatternToRegex(pattern);
        if (regex.isEmpty()) return prepared;
        prepared->compiled = CompileBytes(PatternBytes(regex));
        if (!prepared->compiled) return prepared;
        for (const QString& field : CutFieldNames()) {
            const std::string name = field.toStdString();
            const int g = pcre2_substring_number_from_name(prepared->compiled->code,
                                                           reinterpret_cast<PCRE2_SPTR>(name.c_str()));
            if (g > 0) prepared->fields.emplace_back(name, uint32_t(g));
        }
    } else if (form == Form::Anchored) {
        prepared->compiled = CompileBytes(PatternBytes(AnchorPattern(pattern)));
    } else {
        prepared->compiled = CompileBytes(PatternBytes(pattern));
    }
    return prepared;
}

// A prepared pattern depends on nothing but the wide pattern and its form, so each thread
// keeps the most recently used ones, unusable patterns included: the list and article steps
// use the same few patterns on every page.
PreparedPtr Prepare(QStringView pattern, Form form) {
    struct Cache {
        std::list<std::pair<QString, PreparedPtr>> items;  // most recent first
        std::unordered_map<QStringView, decltype(items)::iterator> index;
    };
    thread_local Cache cache;
    thread_local QString key;
    key.resize(pattern.size() + 1);
    key[0] = QChar(char16_t(form));
    std::copy(pattern.begin(), pattern.end(), key.begin() + 1);
    auto it = cache.index.find(QStringView(key));
    if (it != cache.index.end()) {
        cache.items.splice(cache.items.begin(), cache.items, it->second);
        return it->second->second;
    }
    PreparedPtr prepared = PrepareUncached(pattern, form);
    if (cache.items.size() >= kCacheSize) {
        cache.index.erase(QStringView(cache.items.back().first));
        cache.items.pop_back();
    }
    cache.items.emplace_front(key, prepared);
    cache.index.emplace(QStringView(cache.items.front().first), cache.items.begin());
    return prepared;
}

CompiledPtr Compile(QStringView pattern, Form form = Form::Plain) { return Prepare(pattern, form)->compiled; }

// Match context of this thread: work limits and a JIT stack larger than the default.
pcre2_match_context* MatchContext() {
    struct Context {
        pcre2_match_context* mc = nullptr;
        pcre2_jit_stack* stack = nullptr;
        Context() {
            mc = pcre2_match_context_create(nullptr);
            if (!mc) return;
            pcre2_set_match_limit(mc, kMatchLimit);
            pcre2_set_depth_limit(mc, kDepthLimit);
            pcre2_set_heap_limit(mc, kHeapLimitKib);
            stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
            if (stack) pcre2_jit_stack_assign(mc, nullptr, stack);
        }
        ~Context() {
            pcre2_match_context_free(mc);
            pcre2_jit_stack_free(stack);
        }
    };
    thread_local Context context;
    return context.mc;
}

// Wide pattern to GBK bytes. The engine sees a double-byte character as two bytes, and its
// second byte may be a pattern character or an ASCII letter. So, outside character classes,
// such a second byte is written as an escape ("\x5c") or as a letter matched with case
// ("(?-i:A)"): the engine never reads half a character as syntax, and no two different
// Chinese characters become equal by case folding. Inside a class only the escape applies.
std::string PatternBytes(QStringView pattern) {
    static const char hex[] = "0123456789abcdef";
    const std::string raw = WideToGbk(pattern);
    std::string out;
    out.reserve(raw.size() + 16);
    bool inClass = false, inQuote = false;
    for (size_t i = 0; i < raw.size();) {
        const size_t len = GbkCharLength(raw, i);
        const char c = raw[i];
        if (len == 2) {
            const char trail = raw[i + 1];
            const bool special = trail == '[' || trail == '\\' || trail == ']' || trail == '^' ||
                                 trail == '{' || trail == '|' || trail == '}';
            const bool letter = (trail >= 'A' && trail <= 'Z') || (trail >= 'a' && trail <= 'z');
            if (!special && !(letter && !inClass)) {
                out.append(raw, i, 2);
            } else {
                if (inQuote) out += "\\E";
                out.push_back(c);
                if (special) {
                    const auto b = static_cast<unsigned char>(trail);
                    out += "\\x";
                    out.push_back(hex[b >> 4]);
                    out.push_back(hex[b & 15]);
                } else {
                    out += "(?-i:";
                    out.push_back(trail);
                    out.push_back(')');
                }
                if (inQuote) out += "\\Q";
            }
            i += 2;
            continue;
        }
        if (inQuote) {
            if (c == '\\' && i + 1 < raw.size() && raw[i + 1] == 'E') {
                out += "\\E";
                inQuote = false;
                i += 2;
            } else {
                out.push_back(c);
                ++i;
            }
            continue;
        }
        if (c == '\\') {
            out.push_back(c);
            ++i;
            if (i < raw.size() && GbkCharLength(raw, i) == 1) {
                if (raw[i] == 'Q') inQuote = true;
                out.push_back(raw[i]);
                ++i;
            }
            continue;
        }
        out.push_back(c);
        ++i;
        if (!inClass && c == '[') {
            inClass = true;
            // "^" and a first "]" belong to the class.
            if (i < raw.size() && raw[i] == '^') out.push_back(raw[i++]);
            if (i < raw.size() && raw[i] == ']') out.push_back(raw[i++]);
        } else if (inClass && c == '[' && i < raw.size() && raw[i] == ':') {
            const size_t close = raw.find(":]", i + 1);  // POSIX class name
            if (close != std::string::npos) {
                out.append(raw, i, close + 2 - i);
                i = close + 2;
            }
        } else if (inClass && c == ']') {
            inClass = false;
        }
    }
    return out;
}

// ---- matching -------------------------------------------------------------------------

// Limit: the engine stopped at one of its work limits, or the walk's time budget ran out.
enum class Found { Match, None, Error, Limit };

bool IsLimit(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

// Match data of this thread, kept between walks: a walk takes a block and gives it back, so
// the common walk allocates none. A nested walk (run from the event pump) takes another.
// The interpreter leaves its frames (up to the heap limit) in the block it ran on, so such
// a block is freed rather than kept.
class MatchDataPool {
public:
    ~MatchDataPool() {
        for (pcre2_match_data* md : free_) pcre2_match_data_free(md);
    }
    pcre2_match_data* Take(uint32_t pairs) {
        for (size_t i = free_.size(); i-- > 0;) {
            if (pcre2_get_ovector_count(free_[i]) < pairs) continue;
            pcre2_match_data* md = free_[i];
            free_[i] = free_.back();
            free_.pop_back();
            return md;
        }
        return pcre2_match_data_create(std::max<uint32_t>(pairs, kPairs), nullptr);
    }
    void Give(pcre2_match_data* md, bool keep) {
        if (!md) return;
        if (keep && free_.size() < kKept) free_.push_back(md);
        else pcre2_match_data_free(md);
    }

private:
    static constexpr uint32_t kPairs = 16;  // most patterns have fewer groups: one size serves them
    static constexpr size_t kKept = 8;
    std::vector<pcre2_match_data*> free_;
};

MatchDataPool& MatchData() {
    thread_local MatchDataPool pool;
    return pool;
}

// True when p is the start of a character (or the end of the text), given that known <= p
// is one. A byte outside the lead range always ends a character, so only the run of
// lead-range bytes just before p is walked.
bool IsCharStart(std::string_view subject, size_t known, size_t p) {
    if (p <= known || p >= subject.size()) return true;
    const auto* s = reinterpret_cast<const unsigned char*>(subject.data());
    // p splits a pair only when the byte before it may lead one and the byte at it may
    // trail one; anything else (a tag's "<" or ">" beside the place) settles it at once.
    const unsigned char before = s[p - 1], at_p = s[p];
    if (before < 0x81 || before == 0xFF || at_p < 0x40 || at_p == 0x7F || at_p == 0xFF) return true;
    size_t at = p;
    while (at > known && s[at - 1] >= 0x81 && s[at - 1] != 0xFF) --at;
    while (at < p) at += GbkCharLength(subject, at);
    return at == p;
}

// The callout closing a guarded pattern: the match so far stands only when its end and
// every group it set fall on character starts.
int WholeCharCallout(pcre2_callout_block* block, void* data) {
    if (block->callout_number != kWholeCharCallout) return 0;
    const std::string_view subject = *static_cast<const std::string_view*>(data);
    const size_t start = block->start_match;
    if (!IsCharStart(subject, start, block->current_position)) return 1;
    for (uint32_t g = 1; g < block->capture_top; ++g) {
        const PCRE2_SIZE a = block->offset_vector[2 * g], e = block->offset_vector[2 * g + 1];
        if (a == PCRE2_UNSET) continue;
        if (!IsCharStart(subject, start, a) || !IsCharStart(subject, start, e)) return 1;
    }
    return 0;
}

// Walks the matches of one compiled pattern over GBK bytes, left to right without overlap.
// A match never starts on the second byte of a double-byte character, and its end and
// groups fall on character starts.
class Matcher {
public:
    Matcher(CompiledPtr compiled, std::string_view subject)
        : compiled_(std::move(compiled)), subject_(subject), data_(MatchData().Take(compiled_->groups + 1)),
          startMs_(CoarseClockMs()), interpreted_(!compiled_->jit) {}
    ~Matcher() { MatchData().Give(data_, !interpreted_); }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // Next match after the previous one (the first match on the first call). Error and
    // Limit end the walk like None: every caller stops at them.
    Found Next() {
        if (!data_) return Found::Error;
        if (done_) return Found::None;
        size_t from = 0;
        if (started_) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
            from = ov[1];
            if (ov[0] == ov[1]) {
                // An empty match: try a non-empty one at the same place, then move on by
                // one whole character.
                if (from >= subject_.size()) return Stop(Found::None);
                Found f = Run(from, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
                if (f == Found::Match && !WholeCharacters()) f = RunGuarded(from, PCRE2_NOTEMPTY_ATSTART);
                if (f != Found::None) return f;  // a match, or a limit: the caller ends the walk
                // Restore the previous empty match so the caller can step past it.
                PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
                ov[0] = ov[1] = from;
                from += Step(from);
            }
        }
        started_ = true;
        return Search(from);
    }

    // Group count of the current match: the highest group that took part.
    int GroupCount() const { return rc_ - 1; }
    bool GroupSet(uint32_t g) const {
        if (int(g) >= rc_) return false;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
        return ov[2 * g] != PCRE2_UNSET;
    }
    std::string_view Group(uint32_t g) const {
        if (!GroupSet(g)) return {};
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
        return subject_.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    }
    size_t Start() const { return pcre2_get_ovector_pointer(data_)[0]; }
    size_t End() const { return pcre2_get_ovector_pointer(data_)[1]; }
    const Compiled& Code() const { return *compiled_; }

private:
    Found Stop(Found f) {
        done_ = true;
        return f;
    }

    size_t Step(size_t pos) const {
        if (subject_[pos] == '\r' && pos + 1 < subject_.size() && subject_[pos + 1] == '\n') return 2;
        return GbkCharLength(subject_, pos);
    }

    Found Search(size_t from) {
        for (;;) {
            if (from > subject_.size()) return Stop(Found::None);
            const Found f = Run(from, 0);
            if (f != Found::Match) return Stop(f);
            const size_t start = Start();
            const size_t boundary = BoundaryFrom(start);
            if (boundary != start) {
                from = known_ = boundary;  // the match began inside a character: look again after it
                continue;
            }
            known_ = start;
            if (WholeCharacters()) return Found::Match;
            // A group or the end fell inside a character: the same start again, with every
            // candidate checked as it is found (the lazy parts then reach further).
            const Found guarded = RunGuarded(start);
            if (guarded == Found::Match) return Found::Match;
            if (guarded == Found::Limit) return Stop(Found::Limit);
            from = start + Step(start);
        }
    }

    bool WholeCharacters() const {
        const size_t start = Start();
        if (!IsCharStart(subject_, start, End())) return false;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
        for (int g = 1; g < rc_; ++g) {
            if (ov[2 * g] == PCRE2_UNSET) continue;
            if (!IsCharStart(subject_, start, ov[2 * g]) || !IsCharStart(subject_, start, ov[2 * g + 1])) return false;
        }
        return true;
    }

    // The guarded pattern anchored at start; Match leaves its groups in place, None drops
    // the split match, Limit stops the walk as a work limit of the first search does.
    // Each guarded run may scan to the end of the text, so a walk makes only a few of
    // them: past that (a page built to split characters everywhere) split matches are
    // dropped at once. A pattern that cannot be wrapped drops them too.
    Found RunGuarded(size_t start, uint32_t options = 0) {
        if (guardedLeft_ <= 0) return Found::None;
        --guardedLeft_;
        const pcre2_code* guarded = compiled_->Guarded();
        if (!guarded) return Found::None;
        pcre2_match_context* mc = MatchContext();
        std::string_view subject = subject_;
        pcre2_set_callout(mc, WholeCharCallout, &subject);
        interpreted_ = true;  // the guarded code may lack JIT code; this is rare, so do not look
        int rc = pcre2_match(guarded, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), start,
                             options | PCRE2_ANCHORED, data_, mc);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(guarded, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), start,
                             options | PCRE2_ANCHORED | PCRE2_NO_JIT, data_, mc);
        pcre2_set_callout(mc, nullptr, nullptr);
        if (IsLimit(rc)) return Found::Limit;
        if (rc <= 0) return Found::None;  // no whole-character match here
        rc_ = rc;
        return Found::Match;
    }

    // The first character start at or after pos. A byte outside the lead range always ends a
    // character, so the walk starts right after the nearest such byte before pos (or at the
    // last start known on this subject) and never from the start of the page.
    size_t BoundaryFrom(size_t pos) const {
        const auto* s = reinterpret_cast<const unsigned char*>(subject_.data());
        size_t at = pos;
        while (at > known_ && s[at - 1] >= 0x81 && s[at - 1] != 0xFF) --at;
        while (at < pos) at += GbkCharLength(subject_, at);
        return at;
    }

    // The budget is read before every search from the coarse clock, so a walk ends at most
    // one clock tick and one search (itself bounded by the work limits) past it.
    Found Run(size_t from, uint32_t options) {
        if (CoarseClockMs() - startMs_ > g_walkBudgetMs) return Stop(Found::Limit);
        pcre2_match_context* mc = MatchContext();
        int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(),
                             from, options, data_, mc);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            interpreted_ = true;
            rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(),
                             from, options | PCRE2_NO_JIT, data_, mc);
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (options == 0) return Found::None;
            // Restore the previous empty match so the caller can step past it.
            PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
            ov[0] = ov[1] = from;
            return Found::None;
        }
        if (rc <= 0) return Stop(IsLimit(rc) ? Found::Limit : Found::Error);
        rc_ = rc;
        return Found::Match;
    }

    CompiledPtr compiled_;
    std::string_view subject_;
    pcre2_match_data* data_;
    int64_t startMs_;
    bool interpreted_;  // the interpreter ran on data_
    int rc_ = 0;
    size_t known_ = 0;  // a character start at or before every position still to be searched
    int guardedLeft_ = 32;  // guarded runs this walk may still make
    bool started_ = false;
    bool done_ = false;
};

QString GroupText(const Matcher& m, uint32_t g) { return GbkToWide(m.Group(g)); }

// ---- replacement expander -------------------------------------------------------------

// A replacement template parsed once: literal GBK bytes and group references.
struct ReplacePiece {
    std::string literal;
    int group = -1;  // -1: literal piece
};

// Expands "$n" / "$nn" (two digits when that group exists), "${n}", "${name}", "\\" -> "\"
// and "\$" -> "$". A reference to a group the pattern does not have inserts nothing.
std::vector<ReplacePiece> ParseReplacement(QStringView tpl, const Compiled& compiled) {
    std::vector<ReplacePiece> pieces;
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty()) pieces.push_back({WideToGbk(literal), -1});
        literal.clear();
    };
    auto ref = [&](int group) {
        flush();
        pieces.push_back({std::string(), group});
    };
    const qsizetype n = tpl.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = tpl[i];
        if (c == u'\\' && i + 1 < n && (tpl[i + 1] == u'\\' || tpl[i + 1] == u'$')) {
            literal += tpl[++i];
            continue;
        }
        if (c != u'$' || i + 1 >= n) {
            literal += c;
            continue;
        }
        const QChar d = tpl[i + 1];
        if (d.isDigit() && d.unicode() < 0x80) {
            int g = d.unicode() - u'0';
            qsizetype used = 1;
            if (i + 2 < n && tpl[i + 2].unicode() >= u'0' && tpl[i + 2].unicode() <= u'9') {
                const int two = g * 10 + (tpl[i + 2].unicode() - u'0');
                if (two <= int(compiled.groups)) {
                    g = two;
                    used = 2;
                }
            }
            ref(g <= int(compiled.groups) ? g : -2);
            i += used;
            continue;
        }
        if (d == u'{') {
            const qsizetype close = tpl.indexOf(u'}', i + 2);
            if (close > i + 2) {
                const QStringView name = tpl.mid(i + 2, close - i - 2);
                bool isNumber = false;
                const int g = name.toInt(&isNumber, 10);
                int group = -2;
                if (isNumber) {
                    if (g >= 0 && g <= int(compiled.groups)) group = g;
                } else {
                    const std::string nameBytes = WideToGbk(name);
                    const int found = pcre2_substring_number_from_name(
                        compiled.code, reinterpret_cast<PCRE2_SPTR>(nameBytes.c_str()));
                    if (found > 0) group = found;
                }
                ref(group);
                i = close;
                continue;
            }
        }
        literal += c;
    }
    flush();
    return pieces;
}

void AppendExpansion(std::string& out, const std::vector<ReplacePiece>& pieces, const Matcher& m) {
    for (const ReplacePiece& p : pieces) {
        if (p.group == -1) out += p.literal;
        else if (p.group >= 0) out += m.Group(uint32_t(p.group));
    }
}

// ---- shared walks over page bytes --------------------------------------------------------

// A walk that ended without its result: a bad pattern or an engine error (Error), or a
// work limit or the time budget (Limit, reported to callers that ask).
bool Failed(Found f, bool* stoppedAtLimit = nullptr) {
    if (f == Found::Limit && stoppedAtLimit) *stoppedAtLimit = true;
    return f == Found::Error || f == Found::Limit;
}

bool IsEmpty(const QString& text) { return text.isEmpty(); }
bool IsEmpty(const std::string& text) { return text.empty(); }

// Group text in the caller's form: wide text decoded from the group's bytes, or the bytes.
QString TextOf(std::string_view bytes, QString*) { return GbkToWide(bytes); }
std::string TextOf(std::string_view bytes, std::string*) { return std::string(bytes); }

template <class Text>
std::vector<std::vector<Text>> MatchAllIn(QStringView pattern, std::string_view bytes, bool all) {
    std::vector<std::vector<Text>> table;
    if (pattern.isEmpty() || bytes.empty()) return table;
    CompiledPtr compiled = Compile(pattern);
    if (!compiled) return table;
    Matcher m(compiled, bytes);
    for (;;) {
        const Found f = m.Next();
        if (Failed(f)) return {};
        if (f == Found::None) break;
        const int count = m.GroupCount();
        if (count >= 1) {
            std::vector<Text> row;
            row.reserve(size_t(count) + 1);
            for (int g = 0; g <= count; ++g) row.push_back(TextOf(m.Group(uint32_t(g)), (Text*)nullptr));
            table.push_back(std::move(row));
        }
        if (!all) break;
        PumpEvents();
    }
    return table;
}

// Replaces into out; false when nothing was replaced (no match, bad pattern, limit hit).
bool ReplaceIn(std::string_view bytes, QStringView pattern, QStringView replacement, bool allowGroupRefs,
               bool all, std::string& out) {
    if (pattern.isEmpty() || bytes.empty()) return false;
    CompiledPtr compiled = Compile(pattern);
    if (!compiled) return false;

    // Backslashes stay literal; without group references so does every "$".
    QString tpl;
    tpl.reserve(replacement.size() * 2);
    for (QChar c : replacement) {
        if (c == u'\\') tpl += u"\\\\";
        else if (c == u'$' && !allowGroupRefs) tpl += u"\\$";
        else tpl += c;
    }
    const std::vector<ReplacePiece> pieces = ParseReplacement(tpl, *compiled);

    Matcher m(compiled, bytes);
    size_t copied = 0;
    bool replaced = false;
    for (;;) {
        const Found f = m.Next();
        if (Failed(f)) return false;
        if (f == Found::None) break;
        out.append(bytes, copied, m.Start() - copied);
        AppendExpansion(out, pieces, m);
        copied = m.End();
        replaced = true;
        if (!all) break;
        PumpEvents();
    }
    if (!replaced) return false;
    out.append(bytes, copied, std::string::npos);
    return true;
}

template <class Text>
Text JoinGroupIn(QStringView pattern, std::string_view bytes, const Text& separator, bool anchor,
                 bool* stoppedAtLimit) {
    Text result;
    if (pattern.isEmpty() || bytes.empty()) return result;
    CompiledPtr compiled = Compile(pattern, anchor ? Form::Anchored : Form::Plain);
    if (!compiled) return result;
    Matcher m(compiled, bytes);
    for (;;) {
        const Found f = m.Next();
        if (Failed(f, stoppedAtLimit)) return Text();
        if (f == Found::None) break;
        if (m.GroupCount() == 1) {
            if (!IsEmpty(result)) result += separator;
            result += TextOf(m.Group(1), (Text*)nullptr);
        }
        PumpEvents();
    }
    return result;
}

template <class Text>
Text FirstGroupIn(QStringView pattern, std::string_view bytes, bool anchor, bool* stoppedAtLimit) {
    if (pattern.isEmpty() || bytes.empty()) return Text();
    CompiledPtr compiled = Compile(pattern, anchor ? Form::Anchored : Form::Plain);
    if (!compiled) return Text();
    Matcher m(compiled, bytes);
    const Found f = m.Next();
    if (Failed(f, stoppedAtLimit) || f == Found::None || m.GroupCount() != 1) return Text();
    return TextOf(m.Group(1), (Text*)nullptr);
}

}  // namespace

// ---- wrappers ---------------------------------------------------------------------------

Tregarray RegexMatchAll(QStringView pattern, QStringView subject, bool all) {
    if (pattern.isEmpty() || subject.isEmpty()) return {};
    return MatchAllIn<QString>(pattern, WideToGbk(subject), all);
}

Tregbytes RegexMatchAll(QStringView pattern, std::string_view subjectGbk, bool all) {
    return MatchAllIn<std::string>(pattern, subjectGbk, all);
}

Tregpara RegexMatchTags(QStringView pattern, QStringView subject, bool all, bool* stoppedAtLimit) {
    if (stoppedAtLimit) *stoppedAtLimit = false;
    if (pattern.isEmpty() || subject.isEmpty()) return {};
    return RegexMatchTags(pattern, WideToGbk(subject), all, stoppedAtLimit);
}

Tregpara RegexMatchTags(QStringView pattern, std::string_view subjectGbk, bool all, bool* stoppedAtLimit) {
    if (stoppedAtLimit) *stoppedAtLimit = false;
    Tregpara table;
    if (pattern.isEmpty() || subjectGbk.empty()) return table;
    const PreparedPtr prepared = Prepare(pattern, Form::Cut);
    if (!prepared->compiled) return table;
    const auto& fields = prepared->fields;
    Matcher m(prepared->compiled, subjectGbk);
    for (;;) {
        const Found f = m.Next();
        if (Failed(f, stoppedAtLimit)) return Tregpara();
        if (f == Found::None) break;
        const int count = m.GroupCount();
        if (count >= 1) {
            const size_t fieldCount = std::min(size_t(count), fields.size());
            std::vector<Tsubpara> row(fieldCount);
            for (size_t k = 0; k < fieldCount; ++k) {
                row[k][0] = fields[k].first;
                row[k][1] = m.Group(fields[k].second);
            }
            table.push_back(std::move(row));
        }
        if (!all) break;
        PumpEvents();
    }
    return table;
}

QString RegexReplace(QStringView subject, QStringView pattern, QStringView replacement, bool allowGroupRefs,
                     bool all) {
    if (pattern.isEmpty() || subject.isEmpty()) return subject.toString();
    std::string out;
    if (!ReplaceIn(WideToGbk(subject), pattern, replacement, allowGroupRefs, all, out)) return subject.toString();
    return GbkToWide(out);
}

std::string RegexReplace(std::string_view subjectGbk, QStringView pattern, QStringView replacement,
                         bool allowGroupRefs, bool all) {
    std::string out;
    if (!ReplaceIn(subjectGbk, pattern, replacement, allowGroupRefs, all, out)) return std::string(subjectGbk);
    return out;
}

bool RegexWalkMatches(QStringView pattern, QStringView subject, TRegexWalk& walk) {
    walk = TRegexWalk();
    if (pattern.isEmpty() || subject.isEmpty()) return false;
    CompiledPtr compiled = Compile(pattern);
    if (!compiled) return false;
    const std::string bytes = WideToGbk(subject);
    Matcher m(compiled, bytes);
    TRegexWalk w;
    size_t copied = 0;
    for (;;) {
        const Found f = m.Next();
        if (Failed(f)) return false;
        if (f == Found::None) break;
        w.between << GbkToWide(std::string_view(bytes).substr(copied, m.Start() - copied));
        QStringList groups;
        for (uint32_t g = 0; g < 10; ++g) groups << GroupText(m, g);
        w.matches.push_back(std::move(groups));
        copied = m.End();
        PumpEvents();
    }
    if (w.matches.empty()) return false;
    w.between << GbkToWide(std::string_view(bytes).substr(copied));
    walk = std::move(w);
    return true;
}

int64_t SetRegexWalkBudgetMs(int64_t ms) {
    const int64_t old = g_walkBudgetMs;
    g_walkBudgetMs = ms;
    return old;
}

QString RegexJoinGroup(QStringView pattern, QStringView subject, QStringView separator, bool anchor,
                       bool* stoppedAtLimit) {
    if (stoppedAtLimit) *stoppedAtLimit = false;
    if (pattern.isEmpty() || subject.isEmpty()) return QString();
    return JoinGroupIn<QString>(pattern, WideToGbk(subject), separator.toString(), anchor, stoppedAtLimit);
}

std::string RegexJoinGroup(QStringView pattern, std::string_view subjectGbk, QStringView separator, bool anchor,
                           bool* stoppedAtLimit) {
    if (stoppedAtLimit) *stoppedAtLimit = false;
    if (pattern.isEmpty() || subjectGbk.empty()) return std::string();
    return JoinGroupIn<std::string>(pattern, subjectGbk, WideToGbk(separator), anchor, stoppedAtLimit);
}

QString RegexFirstGroup(QStringView pattern, QStringView subject, bool anchor, bool* stoppedAtLimit) {
    if (stoppedAtLimit) *stoppedAtLimit = false;
    if (pattern.isEmpty() || subject.isEmpty()) return QString();
    return FirstGroupIn<QString>(pattern, WideToGbk(subject), anchor, stoppedAtLimit);
}

std::string RegexFirstGroup(QStringView pattern, std::string_view subjectGbk, bool anchor, bool* stoppedAtLimit) {
    if (stoppedAtLimit) *stoppedAtLimit = false;
    return FirstGroupIn<std::string>(pattern, subjectGbk, anchor, stoppedAtLimit);
}

bool RegexIsMatch(QStringView pattern, QStringView subject) {
    if (pattern.isEmpty() || subject.isEmpty()) return false;
    return RegexIsMatch(pattern, WideToGbk(subject));
}

bool RegexIsMatch(QStringView pattern, std::string_view subjectGbk) {
    if (pattern.isEmpty() || subjectGbk.empty()) return false;
    CompiledPtr compiled = Compile(pattern);
    if (!compiled) return false;
    Matcher m(compiled, subjectGbk);
    return m.Next() == Found::Match;
}

QString RegexEscape(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'.': case u'?': case u'[': case u']': case u'\\': case u'^': case u'{': case u'}':
            case u'|': case u'$': case u'(': case u')': case u'*': case u'+':
                out += u'\\';
                out += c;
                break;
            case 0: out += u"\\x00"; break;
            default: out += c;
        }
    }
    return out;
}

QString TextToPattern(QStringView text) {
    if (text.isEmpty()) return QString();
    const QString escaped = RegexEscape(text);
    QString out;
    out.reserve(escaped.size());
    bool inBreak = false;
    for (QChar c : escaped) {
        const char16_t u = c.unicode();
        if (u == u'\f' || u == u'\n' || u == u'\r' || u == u'\v') {
            if (!inBreak) out += u"\\s+";
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    return out;
}

QString AnchorPattern(QStringView pattern) {
    static const QString lazy = QStringLiteral("[\\s\\S]*?");
    static const QString lazyGroup = QStringLiteral("([\\s\\S]*?)");
    QString out = pattern.toString();
    if (pattern.endsWith(lazy) || pattern.endsWith(lazyGroup)) out += u'$';
    if (pattern.startsWith(lazy) || pattern.startsWith(lazyGroup)) out.prepend(u'^');
    return out;
}

}  // namespace mk
