#pragma once
// The deadline and body cap the shared HTTP client's requests ask for, as
// each goes out (the last one seen; 0 for none), while this lives. A
// deadline longer than `cut` is cut to it, so a test sees a long wait end
// without sitting it out; `watched` picks the requests looked at (all of
// them when empty).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "platform/sys/HttpClient.h"

namespace testsupport {

class AskedLimits {
public:
    explicit AskedLimits(std::optional<std::chrono::milliseconds> cut = std::nullopt,
                         std::function<bool(const sys::HttpRequest&)> watched = {})
        : id_(sys::HttpClient::shared().addInterceptor([this, cut, watched](sys::HttpRequest& r) {
              if (watched && !watched(r)) return;
              deadline_ = r.deadline ? r.deadline->count() : 0;
              cap_ = r.maxBodyBytes.value_or(0);
              if (r.deadline && cut) r.deadline = std::min(*r.deadline, *cut);
          })) {}
    ~AskedLimits() { sys::HttpClient::shared().removeInterceptor(id_); }
    AskedLimits(const AskedLimits&) = delete;
    AskedLimits& operator=(const AskedLimits&) = delete;

    // In milliseconds, as asked (before any cut).
    long long deadline() const { return deadline_; }
    std::size_t cap() const { return cap_; }
    void clear() {
        deadline_ = 0;
        cap_ = 0;
    }

private:
    std::atomic<long long> deadline_{0};
    std::atomic<std::size_t> cap_{0};
    const int id_;
};

}  // namespace testsupport
