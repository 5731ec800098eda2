#pragma once
// The broker user name and password: two entries, "username" and "password",
// of the service "velquor" in a credential store. The real store is the
// desktop Secret Service; MemoryCredentialStore stands in for it in tests.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "velquor/broker_error.hpp"
#include "velquor/expected.hpp"

namespace velquor {

inline constexpr std::string_view credential_service = "velquor";
inline constexpr std::string_view username_entry = "username";
inline constexpr std::string_view password_entry = "password";

// A failure of the credential store; display() is the text the messages embed.
class CredentialError {
public:
    enum class Kind { PlatformFailure, NoStorageAccess, NoEntry, BadEncoding, TooLong, Invalid, Ambiguous };

    static CredentialError platform_failure(std::string_view detail);
    static CredentialError no_storage_access(std::string_view detail);
    static CredentialError no_entry();
    static CredentialError bad_encoding();
    static CredentialError too_long(std::string_view attribute, std::size_t limit);
    static CredentialError invalid(std::string_view attribute, std::string_view reason);
    static CredentialError ambiguous(std::size_t count, std::string_view credentials);

    Kind kind() const { return kind_; }
    const std::string& display() const { return text_; }

private:
    CredentialError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

template <class T>
using CredentialResult = Expected<T, CredentialError>;

// One store, one service; an entry is opened by its name. Implementations are
// safe to use from several threads at once.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual CredentialResult<std::string> get(std::string_view entry) = 0;
    virtual CredentialResult<void> set(std::string_view entry, std::string_view secret) = 0;
    virtual CredentialResult<void> remove(std::string_view entry) = 0;
};

// How long a Secret Service operation may keep its caller waiting.
struct SecretServiceTimings {
    // For the store to answer; past it the store counts as unreachable ("no
    // storage access"), as a session bus or keyring daemon that never answers
    // would otherwise hold start-up for good.
    std::chrono::milliseconds answer{5000};
    // While the keyring's unlock prompt waits for the person to type.
    std::chrono::milliseconds prompt{120000};
};

// The desktop Secret Service (gnome-keyring, KWallet, ...) through libsecret.
// Each entry is one item with the attributes service = <service> and
// username = <entry name>, so `secret-tool lookup service velquor username
// password` finds the password.
class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(std::string service = std::string(credential_service),
                                SecretServiceTimings timings = {})
        : service_(std::move(service)), timings_(timings) {}
    CredentialResult<std::string> get(std::string_view entry) override;
    CredentialResult<void> set(std::string_view entry, std::string_view secret) override;
    CredentialResult<void> remove(std::string_view entry) override;

private:
    std::string service_;
    SecretServiceTimings timings_;
};

// Secrets kept in memory only. fail_entry makes every later operation on that
// entry fail, to stand in for a store that refuses.
class MemoryCredentialStore final : public CredentialStore {
public:
    CredentialResult<std::string> get(std::string_view entry) override {
        std::lock_guard lock(mutex_);
        if (auto f = failures_.find(entry); f != failures_.end()) return unexpected(f->second);
        auto it = secrets_.find(entry);
        if (it == secrets_.end()) return unexpected(CredentialError::no_entry());
        return it->second;
    }
    CredentialResult<void> set(std::string_view entry, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        if (auto f = failures_.find(entry); f != failures_.end()) return unexpected(f->second);
        secrets_.insert_or_assign(std::string(entry), std::string(secret));
        return {};
    }
    CredentialResult<void> remove(std::string_view entry) override {
        std::lock_guard lock(mutex_);
        if (auto f = failures_.find(entry); f != failures_.end()) return unexpected(f->second);
        auto it = secrets_.find(entry);
        if (it == secrets_.end()) return unexpected(CredentialError::no_entry());
        secrets_.erase(it);
        return {};
    }
    void fail_entry(std::string_view entry, CredentialError error) {
        std::lock_guard lock(mutex_);
        failures_.insert_or_assign(std::string(entry), std::move(error));
    }
    void clear_failures() {
        std::lock_guard lock(mutex_);
        failures_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> secrets_;
    std::map<std::string, CredentialError, std::less<>> failures_;
};

struct Credentials {
    std::string username;
    std::string password;
};

// Reads both entries afresh; nothing is cached, trimmed or checked.
Result<Credentials> load_credentials(CredentialStore& store);

// Stores both texts as given, user name first; entries are never deleted.
Result<void> save_credentials(CredentialStore& store, std::string_view username, std::string_view password);

}  // namespace velquor
