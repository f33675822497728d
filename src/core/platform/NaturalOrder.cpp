/*
 * Walks two strings in step, comparing digit runs as numbers and other bytes case-folded, with raw
 * bytes settling ties. The list sort converts each name to UTF-8 once, not per comparison, and
 * moves the originals out afterwards.
 */
#include "platform/NaturalOrder.h"

#include <algorithm>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Unsigned, so that UTF-8 bytes above 0x7F sort after ASCII where char is signed.
unsigned char folded(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// <0, 0 or >0 as a sorts before, with or after b, ignoring what only the
// byte-wise tie-break tells apart.
int naturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros say nothing about the value.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            // More significant digits, a bigger number.
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            // Equally long runs order by text as by value, so no number is parsed and none can
            // overflow.
            const int digits = a.substr(i, ei - i).compare(b.substr(j, ej - j));
            if (digits != 0) return digits;
            i = ei;
            j = ej;
            continue;
        }
        const unsigned char x = folded(a[i]), y = folded(b[j]);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // The string with something left sorts later: "a" before "a1".
    const bool aLeft = i < a.size(), bLeft = j < b.size();
    return aLeft == bLeft ? 0 : (aLeft ? 1 : -1);
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    const int c = naturalCompare(a, b);
    // "007" and "7" compare as 0 above; their bytes then put "007" first.
    return c != 0 ? c < 0 : a < b;
}

QStringList naturallySorted(QStringList names) {
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(static_cast<size_t>(names.size()));
    // std::move is only a cast: toStdString has read n before the pair's constructor empties it.
    for (QString& n : names) keyed.emplace_back(n.toStdString(), std::move(n));
    std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return naturalLess(x.first, y.first); });
    QStringList out;
    out.reserve(static_cast<qsizetype>(keyed.size()));
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}
