#pragma once
// The named character entity table used when decoding page text.
#include <cstddef>

namespace mk {

struct NamedEntity {
    const char* name;     // with "&" and ";", e.g. "&eacute;" (case-sensitive)
    char32_t codePoint;   // the character it stands for
};

constexpr std::size_t kNamedEntityCount = 252;
extern const NamedEntity kNamedEntities[kNamedEntityCount];

}  // namespace mk
