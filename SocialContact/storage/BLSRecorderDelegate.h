#pragma once
// Where resume records of uploads are kept, by record key.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Error.h"

class BLSRecorderDelegate {
public:
    virtual ~BLSRecorderDelegate() = default;
    virtual std::optional<sys::Error> set(const std::string& key, const std::vector<std::uint8_t>& data) = 0;
    virtual std::optional<std::vector<std::uint8_t>> get(const std::string& key) = 0;
    virtual std::optional<sys::Error> del(const std::string& key) = 0;
};
