#pragma once
// The DXtrade session's explicit cookie jar: a map from cookie name to value,
// shared by the broker and the push reader thread behind one mutex. Entries
// are only inserted or replaced, never removed. Separate from the HTTP
// agent's own cookie store, which keeps domains, paths and expiry.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velquor/net/http_agent.hpp"

namespace velquor {

// Iterated in name order; nothing relies on any order.
using CookieMap = std::map<std::string, std::string>;

// A shared handle: copies name the same map.
class CookieJar {
public:
    CookieJar() : CookieJar(CookieMap{}) {}
    explicit CookieJar(CookieMap map) : shared_(std::make_shared<Shared>(std::move(map))) {}

    // Access to the map while the lock is held.
    class Guard {
    public:
        CookieMap& map() { return *map_; }
        CookieMap& operator*() { return *map_; }
        CookieMap* operator->() { return map_; }

    private:
        friend class CookieJar;
        Guard(std::mutex& m, CookieMap& map) : lock_(m), map_(&map) {}
        std::unique_lock<std::mutex> lock_;
        CookieMap* map_;
    };
    Guard lock() const { return Guard(shared_->mutex, shared_->map); }

    bool same_jar(const CookieJar& other) const { return shared_ == other.shared_; }

private:
    struct Shared {
        explicit Shared(CookieMap m) : map(std::move(m)) {}
        std::mutex mutex;
        CookieMap map;
    };
    std::shared_ptr<Shared> shared_;
};

// "{name}={value}".
std::string format_cookie_pair(std::string_view name, std::string_view value);

// Every entry as name=value, joined by "; " in the map's order; "" for an
// empty map. The caller holds the lock of a shared map.
std::string cookie_header(const CookieMap& jar);

// Merges "Set-Cookie" values in the order given: the text before the first
// ";" is split at its first "="; name and value lose surrounding white space
// and replace an entry of the same name; a value without "=" is skipped, and
// so is a pair holding CR, LF or NUL (it could not go back out in a header).
// Attributes are ignored: a deleted cookie stays with its new value.
void store_set_cookies(CookieMap& jar, const std::vector<std::string>& set_cookie_values);
// Every "Set-Cookie" header of the answer (names matched without regard to case).
void store_set_cookies(CookieMap& jar, const net::HttpResponse& response);

}  // namespace velquor
