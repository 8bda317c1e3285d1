#pragma once
// The memory level of a cache: values by key, each with a cost, whose total
// cost it keeps within a limit by dropping the entries used longest ago. An
// entry costlier than the whole limit is not kept. Not thread-safe: the
// cache that holds it guards it with its own lock.
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

template <class Value>
class LruMemory {
public:
    // Nothing for no limit.
    explicit LruMemory(std::optional<std::size_t> limit = std::nullopt) : limit_(limit) {}

    // Keeps the value as the one used last, in place of the key's old one,
    // then trims. False when it is costlier than the limit (the old one is
    // gone all the same).
    bool put(const std::string& key, Value value, std::size_t cost) {
        erase(key);
        if (limit_ && cost > *limit_) return false;
        uses_.push_front(key);
        entries_.emplace(key, Entry{std::move(value), cost, uses_.begin()});
        cost_ += cost;
        trim();
        return true;
    }
    // The key's value, which becomes the one used last; nullptr when absent.
    const Value* use(const std::string& key) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        uses_.splice(uses_.begin(), uses_, it->second.use);
        return &it->second.value;
    }
    bool contains(const std::string& key) const { return entries_.count(key) > 0; }
    void erase(const std::string& key) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) return;
        cost_ -= it->second.cost;
        uses_.erase(it->second.use);
        entries_.erase(it);
    }
    void clear() {
        entries_.clear();
        uses_.clear();
        cost_ = 0;
    }
    // A lower limit drops the entries used longest ago at once.
    void setLimit(std::optional<std::size_t> limit) {
        limit_ = limit;
        trim();
    }
    std::optional<std::size_t> limit() const { return limit_; }
    std::size_t cost() const { return cost_; }
    std::size_t count() const { return entries_.size(); }

private:
    struct Entry {
        Value value;
        std::size_t cost = 0;
        std::list<std::string>::iterator use;  // its place in uses_
    };
    void trim() {
        while (limit_ && cost_ > *limit_ && !uses_.empty()) {
            const std::string oldest = uses_.back();
            erase(oldest);
        }
    }

    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> uses_;  // keys, the one used last at the front
    std::size_t cost_ = 0;
    std::optional<std::size_t> limit_;
};
