/*
 * An address that does not parse returns before any request is made; otherwise the call blocks its
 * thread until sendSync returns, and each failure becomes an empty vector.
 */
#include "app/QNSharePicture.h"

#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"
#include "platform/ui/WebView.h"

std::vector<std::uint8_t> QNSharePicture::at(const std::string& address) {
    auto url = sys::Url::parse(address);
    if (!url) return {};
    sys::HttpRequest request(*url);
    request.deadline = kWait;
    request.maxBodyBytes = ui::WebView::kMaxImageBytes;
    auto reply = sys::HttpClient::shared().sendSync(std::move(request));
    if (!reply.ok()) return {};
    return std::move(reply.body);
}
