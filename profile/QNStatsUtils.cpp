/*
 * Small stateless helpers: text decoding, network state, the current day, version ordering and a
 * digest. Version comparison splits both texts into numbers with components and compares them from
 * left to right.
 */
#include "profile/QNStatsUtils.h"

#include <algorithm>
#include <vector>

#include "kit/MD5Encrypt.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DateFormat.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/Url.h"

std::string QNStatsUtils::decodeFromPercentEscapeString(const std::string& s) {
    // Pluses are replaced before decoding so that an escaped plus survives: "a+b%2Bc" gives "a
    // b+c". If decoding fails, the text with its pluses already replaced is returned.
    std::string spaced = s;
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return sys::percentDecode(spaced).value_or(spaced);
}

bool QNStatsUtils::connected() { return sys::Reachability::shared().connected(); }

bool QNStatsUtils::WIFIConnected() { return sys::Reachability::shared().wifi(); }

// The week-based year: the text is only compared with the day of the last
// post, so a day at New Year that reads a year off changes nothing sent.
std::string QNStatsUtils::getToday() { return sys::formatDate(sys::Clock::now(), "YYYY-MM-dd"); }

namespace {
// Always gives at least one number. A part that does not start with a number, or is too large for
// long long, counts as 0, so "1..2" gives 1, 0, 2.
std::vector<long long> components(const std::string& v) {
    std::vector<long long> out;
    size_t start = 0;
    while (true) {
        size_t dot = v.find('.', start);
        std::string part = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long n = 0;
        try {
            n = std::stoll(part);
        } catch (...) {
            n = 0;
        }
        out.push_back(n);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}
}  // namespace

int QNStatsVersionCompare::compareVersion(const std::string& a, const std::string& b) {
    auto x = components(a), y = components(b);
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        // Numbers are compared, not text, so "1.10" is higher than "1.9".
        if (x[i] != y[i]) return x[i] < y[i] ? 0 : 2;
    }
    // With all shared parts equal the longer version is higher, even if the rest is zeros: "1.2"
    // against "1.2.0" gives 0.
    if (x.size() == y.size()) return 1;
    return x.size() < y.size() ? 0 : 2;
}

std::optional<std::string> stringFromMD5(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return MD5Encrypt::encrypt(s);
}
