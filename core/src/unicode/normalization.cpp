#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "unicode/generated_tables.h"
#include "unicode/normalization.h"
#include "unicode/utf8.h"

// NFKC of our own: no installed library carries the Unicode 17.0 data.
namespace zelvor::unicode {

namespace {

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

std::uint32_t norm(char32_t cp) { return cp <= 0x10FFFF ? generated::norm_of(cp) : generated::kNormStable; }
unsigned ccc(char32_t cp) { return norm(cp) & generated::kNormCccMask; }

void decompose(char32_t cp, std::vector<char32_t>& out) {
    if (cp >= kSBase && cp < kSBase + kSCount) {
        char32_t index = cp - kSBase;
        out.push_back(kLBase + index / kNCount);
        out.push_back(kVBase + index % kNCount / kTCount);
        if (index % kTCount != 0) out.push_back(kTBase + index % kTCount);
        return;
    }
    std::uint32_t offset = norm(cp) >> generated::kNormDecompositionShift;
    if (offset == 0) {
        out.push_back(cp);
        return;
    }
    const std::uint32_t* entry = &generated::kDecompositions[offset];
    out.insert(out.end(), entry + 1, entry + 1 + entry[0]);
}

// Stable sort of a run of non-starters by combining class: insertion sort for the usual short
// run, a counting sort (linear in the run) for a long one that a hostile text can make.
void sort_run(char32_t* run, std::size_t n, std::vector<char32_t>& scratch) {
    constexpr std::size_t kShortRun = 32;
    if (n <= kShortRun) {
        for (std::size_t i = 1; i < n; ++i) {
            char32_t c = run[i];
            unsigned cc = ccc(c);
            std::size_t j = i;
            while (j > 0 && ccc(run[j - 1]) > cc) {
                run[j] = run[j - 1];
                --j;
            }
            run[j] = c;
        }
        return;
    }
    std::array<std::size_t, 257> start{};
    for (std::size_t i = 0; i < n; ++i) ++start[ccc(run[i]) + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    scratch.assign(run, run + n);
    for (char32_t c : scratch) run[start[ccc(c)]++] = c;
}

void reorder(std::vector<char32_t>& chars, std::vector<char32_t>& scratch) {
    std::size_t i = 0;
    while (i < chars.size()) {
        if (ccc(chars[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < chars.size() && ccc(chars[end]) != 0) ++end;
        sort_run(chars.data() + i, end - i, scratch);
        i = end;
    }
}

// The primary composite of a pair, or 0.
char32_t compose_pair(char32_t first, char32_t second) {
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount)
        return first + (second - kTBase);
    std::uint64_t key = std::uint64_t{first} << 21 | second;
    const auto* begin = std::begin(generated::kCompositionKeys);
    const auto* end = std::end(generated::kCompositionKeys);
    const auto* it = std::lower_bound(begin, end, key);
    return it != end && *it == key ? generated::kCompositionValues[it - begin] : 0;
}

void compose(std::vector<char32_t>& chars) {
    std::size_t starter = chars.size();  // none yet
    unsigned last_ccc = 0;
    std::size_t out = 0;
    for (char32_t c : chars) {
        unsigned cc = ccc(c);
        if (starter != chars.size()) {
            bool adjacent = out == starter + 1;
            if (adjacent || (last_ccc != 0 && last_ccc < cc)) {
                if (char32_t composite = compose_pair(chars[starter], c)) {
                    chars[starter] = composite;
                    continue;
                }
            }
        }
        if (cc == 0) starter = out;
        last_ccc = cc;
        chars[out++] = c;
    }
    chars.resize(out);
}

void normalize_segment(std::string_view segment, std::vector<char32_t>& buffer, std::vector<char32_t>& scratch,
                       std::string& out) {
    buffer.clear();
    for (std::size_t i = 0; i < segment.size();) decompose(next_code_point(segment, i), buffer);
    reorder(buffer, scratch);
    compose(buffer);
    for (char32_t c : buffer) append_utf8(out, c);
}

}  // namespace

bool is_nfkc_stable_starter(char32_t cp) { return (norm(cp) & generated::kNormStable) != 0; }

// A stable starter is a boundary: nothing before it interacts with it or what follows, so runs of
// stable starters are copied as they are and only the segments between them are normalised.
std::string nfkc(std::string_view s) {
    std::string out;
    std::vector<char32_t> buffer, scratch;
    std::size_t copied = 0;    // s[0, copied) is in out
    std::size_t boundary = 0;  // start of the last stable starter seen (or of the text)
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            boundary = i++;
            continue;
        }
        std::size_t start = i;
        if (is_nfkc_stable_starter(next_code_point(s, i))) {
            boundary = start;
            continue;
        }
        std::size_t end = i;
        while (end < s.size()) {
            std::size_t next = end;
            if (static_cast<unsigned char>(s[end]) < 0x80 || is_nfkc_stable_starter(next_code_point(s, next)))
                break;
            end = next;
        }
        if (out.empty()) out.reserve(s.size());
        out.append(s, copied, boundary - copied);
        normalize_segment(s.substr(boundary, end - boundary), buffer, scratch, out);
        copied = boundary = i = end;
    }
    if (copied == 0) return std::string(s);
    out.append(s, copied, s.size() - copied);
    return out;
}

}  // namespace zelvor::unicode
