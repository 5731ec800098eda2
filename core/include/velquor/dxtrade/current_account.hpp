#pragma once
// The account id the DXtrade operations act for: an optional text behind its
// own lock, shared by the broker and the push reader's session record. The
// lock is held only to copy or replace the value, never during a request.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velquor {

class CurrentAccount {
public:
    CurrentAccount() = default;
    explicit CurrentAccount(std::optional<std::string> id) : id_(std::move(id)) {}

    std::optional<std::string> get() const {
        std::lock_guard lock(mutex_);
        return id_;
    }
    void set(std::optional<std::string> id) {
        std::lock_guard lock(mutex_);
        id_ = std::move(id);
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> id_;
};

using CurrentAccountHandle = std::shared_ptr<CurrentAccount>;

}  // namespace velquor
