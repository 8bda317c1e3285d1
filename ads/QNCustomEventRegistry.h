#pragma once
// The custom event kinds an ad server answer may name. Only kinds added
// here can be made: a server's answer never picks an arbitrary type.
#include <functional>
#include <map>
#include <memory>
#include <string>

class QNNativeCustomEvent;
class QNMultiAdsCustomEvent;

class QNCustomEventRegistry {
public:
    using Factory = std::function<std::shared_ptr<QNNativeCustomEvent>()>;
    using MultiFactory = std::function<std::shared_ptr<QNMultiAdsCustomEvent>()>;

    static QNCustomEventRegistry& shared();
    void add(const std::string& className, Factory factory);
    // Kinds of the multi-ads path.
    void addMulti(const std::string& className, MultiFactory factory);
    bool has(const std::string& className) const {
        return factories_.count(className) > 0 || multiFactories_.count(className) > 0;
    }
    // A new event of that kind, or null (and an error logged) for an empty
    // name, a name not added, or one added for the other path.
    std::shared_ptr<QNNativeCustomEvent> make(const std::string& className) const;
    std::shared_ptr<QNMultiAdsCustomEvent> makeMulti(const std::string& className) const;

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, MultiFactory> multiFactories_;
};
