#pragma once
// Character properties of Unicode 17.0, from the generated tables.
#include <cstdint>

namespace zelvor::unicode {

enum class GeneralCategory : std::uint8_t {
    Lu, Ll, Lt, Lm, Lo,
    Mn, Mc, Me,
    Nd, Nl, No,
    Pc, Pd, Ps, Pe, Pi, Pf, Po,
    Sm, Sc, Sk, So,
    Zs, Zl, Zp,
    Cc, Cf, Cs, Co, Cn,
};

GeneralCategory general_category(char32_t cp);
bool is_grapheme_extend(char32_t cp);
bool is_white_space(char32_t cp);

}  // namespace zelvor::unicode
