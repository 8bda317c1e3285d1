/*
 * Collects parts in memory and writes them out in the order they were added. The add calls return
 * the object for chaining, and bytes() separates the parts with the same boundary that
 * contentType() announces, so header and body must come from one object.
 */
#include "platform/sys/HttpMultipart.h"

#include <random>

namespace sys {

MultipartBody::MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {}

std::string MultipartBody::makeBoundary() {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device rd;
    std::mt19937_64 gen(rd());
    // sizeof counts the terminating null and both limits are inclusive: 63 - 2 makes 61 the last
    // index of the 62 characters.
    std::uniform_int_distribution<size_t> pick(0, sizeof(chars) - 2);
    std::string b = "----sunfall-";
    for (int i = 0; i < 32; ++i) b += chars[pick(gen)];
    return b;
}

MultipartBody& MultipartBody::setPreamble(std::string text) {
    // bytes() adds no line break after this text, so it must end with its own CRLF for the first
    // boundary to start a line.
    preamble_ = std::move(text);
    return *this;
}

// A bare quote would end the parameter early and a line break would start a new header line. The
// name a"b becomes a%22b; a percent sign passes unchanged.
std::string MultipartBody::quoted(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

MultipartBody& MultipartBody::addField(std::string_view name, std::string_view value) {
    Part p;
    p.headers.add("Content-Disposition", "form-data; name=\"" + quoted(name) + "\"");
    p.body.assign(value.begin(), value.end());
    return addPart(std::move(p));
}

MultipartBody& MultipartBody::addFile(std::string_view name, std::string_view filename,
                                      std::string_view contentType, std::vector<std::uint8_t> data) {
    Part p;
    p.headers.add("Content-Disposition",
                  "form-data; name=\"" + quoted(name) + "\"; filename=\"" + quoted(filename) + "\"");
    p.headers.add("Content-Type", std::string(contentType));
    p.body = std::move(data);
    return addPart(std::move(p));
}

MultipartBody& MultipartBody::addPart(Part part) {
    parts_.push_back(std::move(part));
    return *this;
}

std::string MultipartBody::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::vector<std::uint8_t> MultipartBody::bytes() const {
    std::vector<std::uint8_t> out;
    auto put = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    put(preamble_);
    for (const auto& p : parts_) {
        put("--" + boundary_ + "\r\n");
        for (const auto& [name, value] : p.headers.fields()) put(name + ": " + value + "\r\n");
        // The blank line ends the headers and is needed even when a part has none.
        put("\r\n");
        out.insert(out.end(), p.body.begin(), p.body.end());
        put("\r\n");
    }
    // Without parts, the body is the preamble and this closing line.
    put("--" + boundary_ + "--\r\n");
    return out;
}

}  // namespace sys
