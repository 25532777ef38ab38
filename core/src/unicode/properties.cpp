/*
 * Answers each property query from one packed table word per code point; the category sits under a
 * mask and each predicate tests its own flag bit.
 */
#include "unicode/properties.h"

#include "unicode/generated_tables.h"

namespace zelvor::unicode {

namespace {
std::uint32_t props(char32_t cp) {
    // Values past U+10FFFF get the bare value of Cn as their whole word.
    return cp <= 0x10FFFF ? generated::props_of(cp) : static_cast<std::uint32_t>(GeneralCategory::Cn);
}
}  // namespace

GeneralCategory general_category(char32_t cp) {
    return static_cast<GeneralCategory>(props(cp) & generated::kPropCategoryMask);
}

bool is_grapheme_extend(char32_t cp) { return (props(cp) & generated::kPropGraphemeExtend) != 0; }

bool is_white_space(char32_t cp) { return (props(cp) & generated::kPropWhiteSpace) != 0; }

}  // namespace zelvor::unicode
