/*
 * Turns form entries into the bytes of a request body, either as one URL-encoded text or as parts
 * collected in a sys::MultipartBody. The multipart function walks the dictionary twice to group
 * the parts by kind, and serialises them once at the end.
 */
#include "kit/MutableDataHelper.h"

#include "platform/sys/HttpMultipart.h"
#include "platform/sys/Url.h"

void appendDataString(std::vector<uint8_t>& data, std::string_view text) {
    data.insert(data.end(), text.begin(), text.end());
}

std::vector<uint8_t> dataRFC1738WithDictionary(const FormTextDictionary& dictionary) {
    const std::string text = sys::formEncode(dictionary);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> dataRFC2045WithDictionary(const FormDictionary& dictionary) {
    sys::MultipartBody body{std::string(kMultipartBoundary)};
    // Multipart readers ignore text before the first boundary, so this line does not replace the
    // request's own Content-Type header, which must carry the boundary too.
    body.setPreamble("Content-Type: " + body.contentType() + "\r\n");
    // The keys are the caller's own field names, written as they are.
    const auto named = [](const std::string& key) { return "form-data; name=\"" + key + "\""; };
    // Text parts first, then the files, each group in the dictionary's order.
    for (const auto& [key, value] : dictionary) {
        const auto* text = std::get_if<std::string>(&value);
        if (!text) continue;
        sys::MultipartBody::Part part;
        part.headers.add("Content-Disposition", named(key));
        part.body.assign(text->begin(), text->end());
        body.addPart(std::move(part));
    }
    for (const auto& [key, value] : dictionary) {
        if (std::holds_alternative<std::string>(value)) continue;
        sys::MultipartBody::Part part;
        part.headers.add("Content-Disposition", named(key) + "; filename=\"file\"");
        if (const auto* image = std::get_if<std::shared_ptr<ui::Image>>(&value)) {
            part.headers.add("Content-Type", "image/png");
            // A null image still gets its part and headers, with no bytes assigned to the body.
            if (*image) part.body = (*image)->pngData();
        } else {
            part.headers.add("Content-Type", "Multipart/alternative");
            // This get cannot miss: text and images are ruled out above, which leaves raw bytes as
            // the last kind in FormValue.
            part.body = std::get<std::vector<uint8_t>>(value);
        }
        part.headers.add("Content-Transfer-Encoding", "binary");
        body.addPart(std::move(part));
    }
    return body.bytes();
}
