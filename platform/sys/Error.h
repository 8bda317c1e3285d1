#pragma once
// A failure reported beside a result: which layer (domain), its code there
// and a readable message.
#include <string>

namespace sys {

struct Error {
    std::string domain;
    long code = 0;
    std::string message;

    bool operator==(const Error&) const = default;
};

}  // namespace sys
