// Stand-in for the generated Unicode property tables, linked into the tests only while the tables
// are absent from the tree. White_Space is exact; the categories cover what the tests quote.
#include "unicode/properties.h"

namespace zelvor::unicode {

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool is_grapheme_extend(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

GeneralCategory general_category(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return GeneralCategory::Cc;
    if (cp == 0x20 || cp == 0xA0) return GeneralCategory::Zs;
    return GeneralCategory::Lo;
}

}  // namespace zelvor::unicode
