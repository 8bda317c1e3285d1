#pragma once
// multipart/form-data bodies, built byte for byte: each part is
// "--B" CRLF, its header lines, CRLF, its bytes, CRLF; the body ends with
// "--B--" CRLF. An optional preamble stands before the first boundary.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/HttpRequest.h"

namespace sys {

class MultipartBody {
public:
    struct Part {
        HttpHeaders headers;
        std::vector<std::uint8_t> body;
    };

    // A random boundary unless one is given.
    explicit MultipartBody(std::string boundary = makeBoundary());
    static std::string makeBoundary();

    const std::string& boundary() const { return boundary_; }
    // Raw text before the first boundary (receivers ignore it).
    MultipartBody& setPreamble(std::string text);
    // A text field: Content-Disposition: form-data; name="name".
    MultipartBody& addField(std::string_view name, std::string_view value);
    // A file field with a file name and a Content-Type.
    MultipartBody& addFile(std::string_view name, std::string_view filename, std::string_view contentType,
                           std::vector<std::uint8_t> data);
    // Any part with its own header lines, written as given.
    MultipartBody& addPart(Part part);

    const std::vector<Part>& parts() const { return parts_; }
    // "multipart/form-data; boundary=<boundary>"
    std::string contentType() const;
    std::vector<std::uint8_t> bytes() const;

    // A name or file name inside a quoted header parameter: '"', CR and LF
    // escaped as %22, %0D and %0A.
    static std::string quoted(std::string_view text);

private:
    std::string boundary_;
    std::string preamble_;
    std::vector<Part> parts_;
};

}  // namespace sys
