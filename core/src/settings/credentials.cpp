/*
 * Builds the credential store's error values and turns store results into config-kind BrokerErrors
 * for the broker username and password. load_credentials reads the username entry, then the
 * password entry. save_credentials writes them in the same order. Each stops at the first failing
 * step, so a failed password write returns after the username has already been stored. Only a
 * failed username load gets a hint, chosen by the error's kind.
 */
#include "velquor/settings/credentials.hpp"

#include <fmt/format.h>

namespace velquor {

CredentialError CredentialError::platform_failure(std::string_view detail) {
    return {Kind::PlatformFailure, fmt::format("Platform secure storage failure: {}", detail)};
}
CredentialError CredentialError::no_storage_access(std::string_view detail) {
    return {Kind::NoStorageAccess, fmt::format("Couldn't access platform secure storage: {}", detail)};
}
CredentialError CredentialError::no_entry() { return {Kind::NoEntry, "No matching entry found in secure storage"}; }
CredentialError CredentialError::bad_encoding() { return {Kind::BadEncoding, "Data is not UTF-8 encoded"}; }
CredentialError CredentialError::too_long(std::string_view attribute, std::size_t limit) {
    return {Kind::TooLong, fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit)};
}
CredentialError CredentialError::invalid(std::string_view attribute, std::string_view reason) {
    return {Kind::Invalid, fmt::format("Attribute {} is invalid: {}", attribute, reason)};
}
CredentialError CredentialError::ambiguous(std::size_t count, std::string_view credentials) {
    return {Kind::Ambiguous, fmt::format("Entry is matched by {} credentials: {}", count, credentials)};
}

namespace {

// NoEntry points to Settings and NoStorageAccess to the secret-service daemon. Every other kind
// gets the generic keyring hint.
std::string_view load_hint(CredentialError::Kind kind) {
    switch (kind) {
        case CredentialError::Kind::NoEntry:
            return "No credentials saved. Open Settings and enter your broker username/password.";
        case CredentialError::Kind::NoStorageAccess:
            return "No credential store back-end is available: the desktop secret-service daemon "
                   "(gnome-keyring-daemon) must be running with its Secret Service component, and unlocked.";
        default:
            return "Check that your OS keyring service is running.";
    }
}

}  // namespace

Result<Credentials> load_credentials(CredentialStore& store) {
    auto username = store.get(username_entry);
    if (!username) {
        const auto& e = username.error();
        // The store's display text and the hint are joined by an em dash (U+2014).
        return unexpected(BrokerError::config(
            fmt::format("Failed to load credentials: {} \u2014 {}", e.display(), load_hint(e.kind()))));
    }
    // Read only after the username succeeded. Its failure message carries no hint.
    auto password = store.get(password_entry);
    if (!password)
        return unexpected(
            BrokerError::config(fmt::format("Failed to load password from keyring: {}", password.error().display())));
    return Credentials{std::move(*username), std::move(*password)};
}

Result<void> save_credentials(CredentialStore& store, std::string_view username, std::string_view password) {
    if (auto r = store.set(username_entry, username); !r)
        return unexpected(
            BrokerError::config(fmt::format("Failed to save username to keyring: {}", r.error().display())));
    // Reached only after the username was set. Nothing here removes that username if this write
    // fails.
    if (auto r = store.set(password_entry, password); !r)
        return unexpected(
            BrokerError::config(fmt::format("Failed to save password to keyring: {}", r.error().display())));
    return {};
}

}  // namespace velquor
