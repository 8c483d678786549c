#pragma once
// Rewriting of an article by a processing rule: a synonym table replaces words and
// phrases, and a shuffle level moves the blocks of each paragraph around. Pure functions
// on GBK byte text; the worker thread that runs them is in runner/synonym_worker.h.
//
// Table lines: "a=b" replaces every a by b; "a=b=c=..." by one of b, c, ... chosen once
// per piece; "a=" deletes a; a line without "=" or starting with "=" is ignored; empty
// items are dropped ("a==b" is "a=b"). Matches fold ASCII letters only and never start
// inside a double-byte character.
#include "text/texthelpers.h"

#include <atomic>
#include <string>
#include <string_view>

namespace mk {

// Width of the pieces the synonym pass works on, in characters: a word that straddles
// two pieces is not replaced.
constexpr int kSynonymPieceChars = 5000;

// The synonym pass over the whole text (pieces of kSynonymPieceChars characters, each
// line applied in order to the result of the previous ones). When abort becomes set,
// the remaining lines of the current piece and all later pieces are skipped (the pieces
// are still kept).
std::string ApplySynonymTable(std::string_view text, std::string_view table, const RandomSource& random,
                              const std::atomic<bool>* abort = nullptr);

// The shuffle: paragraphs are separated by "#-0-#" (empty ones dropped); inside each,
// every "<p" and "<br" (any case) starts a block; a paragraph of n >= 2 blocks gets
// min((n / 10 + 1) * level, n - 1) moves of a random block to a random place. Texts of
// 8 characters or fewer and levels below 1 are returned unchanged.
std::string ShuffleBlocks(std::string_view text, int level, const RandomSource& random,
                          const std::atomic<bool>* abort = nullptr);

}  // namespace mk
