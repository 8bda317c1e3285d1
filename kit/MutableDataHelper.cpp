#include "kit/MutableDataHelper.h"

#include "kit/StringAddition.h"

void appendDataString(std::vector<uint8_t>& data, std::string_view text) {
    data.insert(data.end(), text.begin(), text.end());
}

std::vector<uint8_t> dataRFC1738WithDictionary(const FormTextDictionary& dictionary) {
    std::string text;
    for (const auto& [key, value] : dictionary) text += URLEncodedString(key) + "=" + URLEncodedString(value) + "&";
    if (!text.empty()) text.pop_back();
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> dataRFC2045WithDictionary(const FormDictionary& dictionary) {
    const std::string boundary(kMultipartBoundary);
    std::vector<uint8_t> body;
    appendDataString(body, "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n");
    std::vector<const std::pair<std::string, FormValue>*> files;
    for (const auto& entry : dictionary) {
        if (const auto* text = std::get_if<std::string>(&entry.second)) {
            appendDataString(body, "--" + boundary + "\r\n");
            appendDataString(body, "Content-Disposition: form-data; name=\"" + entry.first + "\"\r\n\r\n" + *text +
                                       "\r\n");
        } else {
            files.push_back(&entry);
        }
    }
    for (const auto* entry : files) {
        appendDataString(body, "--" + boundary + "\r\n");
        appendDataString(body, "Content-Disposition: form-data; name=\"" + entry->first + "\"; filename=\"file\"\r\n");
        if (const auto* image = std::get_if<std::shared_ptr<ui::Image>>(&entry->second)) {
            appendDataString(body, "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n");
            if (*image) {
                const auto png = (*image)->pngData();
                body.insert(body.end(), png.begin(), png.end());
            }
        } else {
            const auto& bytes = std::get<std::vector<uint8_t>>(entry->second);
            appendDataString(body, "Content-Type: Multipart/alternative\r\nContent-Transfer-Encoding: binary\r\n\r\n");
            body.insert(body.end(), bytes.begin(), bytes.end());
        }
        appendDataString(body, "\r\n");
    }
    appendDataString(body, "--" + boundary + "--\r\n");
    return body;
}
