/*
 * Scores each known name against the typed one by Jaro similarity, from 0 for nothing in common to
 * 1 for equal, and keeps the best above a threshold. Bytes are compared as they are, so case
 * matters.
 */
#include "cli/suggestions.h"

#include <algorithm>
#include <cstddef>

namespace norvex::cli {
namespace {

// "stroe" against "store": the window is 1, all 5 letters match, and 2 are out of order, which
// counts as 1 transposition. The score is (1 + 1 + 4/5) / 3, about 0.93.
double jaro(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
    const std::size_t longer = std::max(a.size(), b.size());
    const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;
    std::vector<bool> a_matched(a.size()), b_matched(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t low = i > window ? i - window : 0;
        const std::size_t high = std::min(i + window + 1, b.size());
        for (std::size_t j = low; j < high; ++j) {
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    // Also keeps the division by m below from dividing by zero.
    if (matches == 0) return 0.0;
    std::size_t transposed = 0;
    // Both sides have equally many matched letters, so j finds a partner for each before b ends.
    for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        if (a[i] != b[j]) ++transposed;
        ++j;
    }
    const double m = static_cast<double>(matches);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            (m - static_cast<double>(transposed / 2)) / m) /
           3.0;
}

}  // namespace

// The most similar candidate, when it is similar enough to be a likely typo.
std::optional<std::string> most_similar(std::string_view typed, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    double best_score = 0.7;
    for (const std::string& candidate : candidates) {
        const double score = jaro(typed, candidate);
        // Exactly 0.7 is not enough, and on a tie the earlier candidate stays.
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    return best;
}

}  // namespace norvex::cli
