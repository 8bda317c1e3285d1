#pragma once
// Requests with form bodies.
#include <optional>
#include <string>

#include "kit/MutableDataHelper.h"
#include "platform/sys/HttpRequest.h"

// A request for the URL with the method, the header fields, a 240-second
// time-out and, for "POST" with content: when contentType is exactly
// "multipart/form-data", the multipart body and the header "Content-Type:
// multipart/form-data; boundary=..."; otherwise the URL-encoded body of the
// content's text entries and no content type. Other methods get no body.
sys::HttpRequest requestWithURL(const sys::Url& url, const std::string& method, const std::string& contentType,
                                const sys::HttpHeaders& header, const std::optional<FormDictionary>& content);
