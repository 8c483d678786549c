// Synonym pass and block shuffle.
#include "text/synonyms.h"

#include "text/htmlutil.h"
#include "text/quickpos.h"
#include "text/texthelpers.h"

#include <vector>

namespace mk {

namespace {

// A null flag never aborts; the relaxed load only needs to see the flag eventually, not in order
// with other memory.
bool Aborted(const std::atomic<bool>* abort) { return abort && abort->load(std::memory_order_relaxed); }

// One table line, parsed: the word and its replacements (none: delete).
struct SynonymLine {
    std::string word;
    std::vector<std::string> replacements;
};

// Tab, VT and FF are removed everywhere, even inside words, before the text is cut at each CR or
// LF; a CR LF pair leaves an empty line in between, which is skipped.
std::vector<SynonymLine> ParseTable(std::string_view table) {
    std::string clean;
    clean.reserve(table.size());
    for (char c : table)
        if (c != '\t' && c != '\v' && c != '\f') clean += c;
    std::vector<SynonymLine> lines;
    size_t start = 0;
    while (start < clean.size()) {
        size_t end = clean.find_first_of("\r\n", start);
        if (end == std::string::npos) end = clean.size();
        std::string_view line(clean.data() + start, end - start);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.remove_suffix(1);
        start = end + 1;
        // A line with no "=" or starting with "=" has no word to replace, so it is ignored.
        if (line.empty() || line.front() == '=' || line.find('=') == std::string_view::npos) continue;
        std::vector<std::string> items = SplitText(line, "=");
        if (items.empty()) continue;
        // The first item is the word and the rest are its replacements; with none, the word is
        // replaced by empty text and so deleted.
        SynonymLine parsed{items.front(), {}};
        parsed.replacements.assign(items.begin() + 1, items.end());
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// Byte offsets where "<p" or "<br" (ASCII case folded) start, never inside a double-byte
// character.
std::vector<size_t> BlockStarts(std::string_view para) {
    std::vector<size_t> starts;
    // QuickPosNoCase positions are 1-based with 0 for absent, so "next - 1" is the 0-based offset
    // and "next + 1" resumes just past the found "<". For example, "<p>a<br>" gives offsets 0 and
    // 4.
    size_t pos = 1;
    for (;;) {
        const size_t p = QuickPosNoCase("<p", para, pos);
        const size_t br = QuickPosNoCase("<br", para, pos);
        size_t next = 0;
        // Takes the earlier of the two hits, or the only one when the other is 0.
        if (p && br) next = std::min(p, br);
        else next = p ? p : br;
        if (!next) break;
        starts.push_back(next - 1);
        pos = next + 1;
    }
    return starts;
}

}  // namespace

std::string ApplySynonymTable(std::string_view text, std::string_view table, const RandomSource& random,
                              const std::atomic<bool>* abort) {
    if (text.empty() || table.empty()) return std::string(text);
    const std::vector<SynonymLine> lines = ParseTable(table);
    if (lines.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::string& piece : ChunkText(text, kSynonymPieceChars)) {
        for (const SynonymLine& line : lines) {
            if (Aborted(abort)) break;
            std::string_view with;
            if (line.replacements.size() == 1) {
                with = line.replacements.front();
            } else if (line.replacements.size() > 1) {
                const int n = static_cast<int>(line.replacements.size());
                // The choice is made once per line per piece, so every match in that piece gets
                // the same replacement; an out-of-range draw falls back to the first.
                int pick = random ? random(n) : RandomInt(n);
                if (pick < 0 || pick >= n) pick = 0;
                with = line.replacements[static_cast<size_t>(pick)];
            }
            // Each line works on the output of the lines before it, so a replacement can itself be
            // replaced by a later line.
            piece = QuickReplaceNoCase(piece, line.word, with);
        }
        out += piece;
    }
    return out;
}

std::string ShuffleBlocks(std::string_view text, int level, const RandomSource& random,
                          const std::atomic<bool>* abort) {
    if (level < 1 || CharLength(text) <= 8) return std::string(text);
    const auto draw = [&random](int n) {
        int v = random ? random(n) : RandomInt(n);
        return (v < 0 || v >= n) ? 0 : v;
    };
    std::string out;
    out.reserve(text.size());
    bool firstPara = true;
    for (const std::string& para : SplitText(text, "#-0-#")) {
        std::vector<std::string> blocks;
        size_t from = 0;
        for (size_t at : BlockStarts(para)) {
            // Text before the first tag becomes its own block; the check avoids an empty block
            // when a tag starts at offset 0.
            if (at > from) blocks.push_back(para.substr(from, at - from));
            from = at;
        }
        if (from < para.size()) blocks.push_back(para.substr(from));
        const long long n = static_cast<long long>(blocks.size());
        if (n >= 2) {
            // For example, n = 25 with level 2 gives (2 + 1) * 2 = 6 moves, while n = 3 with level
            // 5 gives 5, capped at n - 1 = 2.
            const long long moves = std::min((n / 10 + 1) * static_cast<long long>(level), n - 1);
            for (long long m = 0; m < moves && !Aborted(abort); ++m) {
                const int take = draw(static_cast<int>(n));
                std::string block = std::move(blocks[static_cast<size_t>(take)]);
                blocks.erase(blocks.begin() + take);
                // After the erase n - 1 blocks remain, so the insert index 0 .. n - 1 can also put
                // the block at the end.
                const int put = draw(static_cast<int>(n));  // n - 1 blocks left: n places
                blocks.insert(blocks.begin() + put, std::move(block));
            }
        }
        // The separator is written back only between paragraphs, never before the first.
        if (!firstPara) out += "#-0-#";
        firstPara = false;
        for (const std::string& b : blocks) out += b;
    }
    return out;
}

}  // namespace mk
