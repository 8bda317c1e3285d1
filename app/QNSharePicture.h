#pragma once
// The picture a share sheet carries, read from its web address while the
// share waits for it (a screen on the main thread, or the community's
// share behind its loading overlay). A host that takes the connection and
// never answers, or answers a byte at a time, or redirects slowly, would
// hold the share for as long as it likes, which a learner takes for a
// crash; so every such read has one short deadline for the whole of it,
// and a cap on the picture's size (that of the community page's images,
// ui::WebView::kMaxImageBytes). Past either, the sheet opens without a
// picture.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class QNSharePicture {
public:
    // How long the whole read may take, counted from the share: the wait
    // for the HTTP client (busy first with other requests, a look-up in a
    // URL cache whose file another process holds locked), connecting,
    // redirects and every byte of the picture.
    static constexpr std::chrono::seconds kWait{10};

    // The body of a 2xx reply to a GET of the address; empty when the
    // address is not an http(s) one, the reply is not 2xx, the read took
    // longer than kWait or the picture is larger than the cap.
    static std::vector<std::uint8_t> at(const std::string& address);
};
