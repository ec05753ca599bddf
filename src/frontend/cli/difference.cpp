// Myers' difference of two line sequences (An O(ND) Difference Algorithm,
// 1986), the common head and tail taken off first, and the unified form.
#include "frontend/cli/difference.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vk::difference {

namespace {

std::vector<std::string> SplitLines(const std::string& text, bool dropCr) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        size_t cut = dropCr && end > start && lf != std::string::npos && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(text.substr(start, cut - start));
        start = end + 1;
    }
    return lines;
}

enum class Kind : char { Same = ' ', Removed = '-', Added = '+' };

struct Step {
    Kind kind;
    size_t a; // line of the first text at this step (the one removed or kept)
    size_t b; // line of the second text (the one added or kept)
};

// Beyond this many removed and added lines the middle is shown as all of
// it removed and all of it added: the search keeps the square of it.
constexpr int MaxEdits = 1000;

// The steps from a[lo..hiA) to b[lo..hiB), in reverse order.
void Middle(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t lo, size_t hiA,
            size_t hiB, std::vector<Step>& reversed) {
    const int n = int(hiA - lo), m = int(hiB - lo);
    const int limit = std::min(n + m, MaxEdits);
    const int offset = limit + 1;
    std::vector<int> v(size_t(2 * offset + 1), 0);
    std::vector<std::vector<int>> trace; // trace[d]: v over k = -d..d after round d
    auto same = [&](int x, int y) { return a[lo + size_t(x)] == b[lo + size_t(y)]; };
    int found = -1;
    for (int d = 0; d <= limit && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                        ? v[size_t(offset + k + 1)]
                        : v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && same(x, y)) ++x, ++y;
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) found = d;
        }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    if (found < 0) {
        for (int y = m - 1; y >= 0; --y) reversed.push_back({Kind::Added, hiA, lo + size_t(y)});
        for (int x = n - 1; x >= 0; --x) reversed.push_back({Kind::Removed, lo + size_t(x), lo});
        return;
    }
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& before = trace[size_t(d - 1)]; // k = -(d-1)..d-1
        auto at = [&](int k) { return before[size_t(k + d - 1)]; };
        int k = x - y;
        bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        int fromK = down ? k + 1 : k - 1;
        int fromX = at(fromK), fromY = fromX - fromK;
        int snakeX = down ? fromX : fromX + 1, snakeY = down ? fromY + 1 : fromY;
        for (; x > snakeX && y > snakeY; --x, --y) {
            reversed.push_back({Kind::Same, lo + size_t(x - 1), lo + size_t(y - 1)});
        }
        if (down) {
            reversed.push_back({Kind::Added, lo + size_t(fromX), lo + size_t(fromY)});
        } else {
            reversed.push_back({Kind::Removed, lo + size_t(fromX), lo + size_t(fromY)});
        }
        x = fromX;
        y = fromY;
    }
    for (; x > 0 && y > 0; --x, --y) reversed.push_back({Kind::Same, lo + size_t(x - 1), lo + size_t(y - 1)});
}

std::string Range(size_t first, size_t count) {
    char text[48];
    // An empty range names the line before it.
    size_t start = count == 0 ? first : first + 1;
    if (count == 1) {
        snprintf(text, sizeof text, "%zu", start);
    } else {
        snprintf(text, sizeof text, "%zu,%zu", start, count);
    }
    return text;
}

} // namespace

std::string Unified(const std::string& before, const std::string& after, const char* beforeName,
                    const char* afterName) {
    const std::vector<std::string> a = SplitLines(before, true);
    const std::vector<std::string> b = SplitLines(after, false);
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    if (head == a.size() && head == b.size()) return "";

    std::vector<Step> steps;
    for (size_t i = 0; i < head; ++i) steps.push_back({Kind::Same, i, i});
    std::vector<Step> middle;
    Middle(a, b, head, a.size() - tail, b.size() - tail, middle);
    steps.insert(steps.end(), middle.rbegin(), middle.rend());
    for (size_t i = tail; i > 0; --i) steps.push_back({Kind::Same, a.size() - i, b.size() - i});

    constexpr size_t Context = 3;
    std::string out = std::string("--- ") + beforeName + "\n+++ " + afterName + "\n";
    size_t i = 0;
    while (i < steps.size()) {
        while (i < steps.size() && steps[i].kind == Kind::Same) ++i;
        if (i == steps.size()) break;
        // A hunk: from Context lines before this change to Context lines
        // after the last change that no more than 2 * Context same lines
        // part from the one before it.
        size_t first = i >= Context ? i - Context : 0;
        size_t last = i; // the last change of the hunk
        for (size_t j = i + 1; j < steps.size() && j - last <= 2 * Context + 1; ++j) {
            if (steps[j].kind != Kind::Same) last = j;
        }
        size_t end = std::min(steps.size(), last + 1 + Context);
        size_t countA = 0, countB = 0;
        for (size_t j = first; j < end; ++j) {
            if (steps[j].kind != Kind::Added) ++countA;
            if (steps[j].kind != Kind::Removed) ++countB;
        }
        out += "@@ -" + Range(steps[first].a, countA) + " +" + Range(steps[first].b, countB) + " @@\n";
        for (size_t j = first; j < end; ++j) {
            const Step& s = steps[j];
            out += char(s.kind);
            out += s.kind == Kind::Added ? b[s.b] : a[s.a];
            out += '\n';
        }
        i = end;
    }
    return out;
}

} // namespace vk::difference
