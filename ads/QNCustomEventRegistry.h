#pragma once
// The custom event kinds an ad server answer may name. Only kinds added
// here can be made: a server's answer never picks an arbitrary type.
#include <functional>
#include <map>
#include <memory>
#include <string>

class QNNativeCustomEvent;

class QNCustomEventRegistry {
public:
    using Factory = std::function<std::shared_ptr<QNNativeCustomEvent>()>;

    static QNCustomEventRegistry& shared();
    void add(const std::string& className, Factory factory);
    bool has(const std::string& className) const { return factories_.count(className) > 0; }
    // A new event of that kind, or null for a name not added.
    std::shared_ptr<QNNativeCustomEvent> make(const std::string& className) const;

private:
    std::map<std::string, Factory> factories_;
};
