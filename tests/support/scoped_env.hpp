/*
 * The constructor saves the variable's current value, or its absence, then applies the new one;
 * the destructor reapplies the saved state, so a variable that was unset ends unset again. Copying
 * is deleted so the restore runs once.
 */
#pragma once
// Sets (or, with nullopt, unsets) an environment variable for one scope.

#include <cstdlib>
#include <optional>
#include <string>

namespace velquor::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& v) {
        if (v)
            ::setenv(name_.c_str(), v->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace velquor::testing
