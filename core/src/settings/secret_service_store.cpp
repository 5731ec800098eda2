// The credential store on the desktop Secret Service, through libsecret.

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bounded_call.hpp"
#include "velquor/utf8.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor {
namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GHashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct GListFreeObjects {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ItemsPtr = std::unique_ptr<GList, GListFreeObjects>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using TextPtr = std::unique_ptr<gchar, GFree>;

// Attributes "service" and "username"; items stored by other tools under the
// same attributes match too, whatever schema name they carry.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema v{};
        v.name = "org.velquor.Credential";
        v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return v;
    }();
    return &s;
}

std::string message_of(const GError* e) {
    if (g_dbus_error_is_remote_error(e)) {
        ErrorPtr copy(g_error_copy(e));
        g_dbus_error_strip_remote_error(copy.get());
        return copy->message;
    }
    return e->message;
}

// The store answered, but refused, or never answered: a locked keyring, a
// service that went away or one that kept silent counts as no access,
// anything else as a platform failure.
CredentialError classify(const GError* e) {
    const bool no_access =
        g_error_matches(e, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED);
    const std::string msg = message_of(e);
    return no_access ? CredentialError::no_storage_access(msg) : CredentialError::platform_failure(msg);
}

// One store operation in progress, on its own thread: what it is allowed to
// wait, and the switch that calls it off once its caller stopped waiting.
struct Call {
    CallDeadline& deadline;
    GCancellable* cancel;
    SecretServiceTimings timings;
};

// The process-wide service connection with an open secret session; any
// failure to reach it is "no storage access".
CredentialResult<ServicePtr> connect(const Call& call) {
    GError* raw = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, call.cancel, &raw);
    ErrorPtr err(raw);
    if (!s) return unexpected(CredentialError::no_storage_access(err ? message_of(err.get()) : "no Secret Service"));
    return ServicePtr(s);
}

// An open entry: the service connection and the names that select the item.
struct Entry {
    ServicePtr service;
    std::string service_name;
    std::string name;
};

CredentialResult<Entry> credential_entry(const Call& call, const std::string& service_name, std::string_view name) {
    auto service = connect(call);
    if (!service) return unexpected(std::move(service).error());
    return Entry{std::move(*service), service_name, std::string(name)};
}

// The table only borrows the entry's texts: build it where it is used.
AttributesPtr attributes_of(const Entry& e) {
    AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(e.service_name.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("username"), const_cast<char*>(e.name.c_str()));
    return attributes;
}

// Every item of the entry, in any collection; the secrets of those already
// unlocked come along.
CredentialResult<ItemsPtr> search(const Call& call, const Entry& e) {
    GError* raw = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    const AttributesPtr attributes = attributes_of(e);
    GList* items = secret_service_search_sync(e.service.get(), schema(), attributes.get(), flags, call.cancel, &raw);
    ErrorPtr err(raw);
    if (err) {
        g_list_free_full(items, g_object_unref);
        return unexpected(classify(err.get()));
    }
    return ItemsPtr(items);
}

// Unlocking may show the keyring's password prompt: the person at it gets
// the prompt's time, not a program's.
CredentialResult<void> unlock_locked(const Call& call, const Entry& e, GList* items) {
    GList* locked = nullptr;
    for (GList* l = items; l; l = l->next)
        if (secret_item_get_locked(SECRET_ITEM(l->data))) locked = g_list_prepend(locked, l->data);
    if (!locked) return {};
    call.deadline.allow(call.timings.prompt);
    GError* raw = nullptr;
    secret_service_unlock_sync(e.service.get(), locked, call.cancel, nullptr, &raw);
    call.deadline.allow(call.timings.answer);
    g_list_free(locked);
    ErrorPtr err(raw);
    if (err) return unexpected(classify(err.get()));
    return {};
}

// Names the matching items by their labels, sorted so the text is stable.
CredentialError ambiguous(GList* items) {
    std::vector<std::string> labels;
    for (GList* l = items; l; l = l->next) {
        TextPtr label(secret_item_get_label(SECRET_ITEM(l->data)));
        labels.push_back(fmt::format("\"{}\"", label ? label.get() : ""));
    }
    std::sort(labels.begin(), labels.end());
    return CredentialError::ambiguous(labels.size(), fmt::format("[{}]", fmt::join(labels, ", ")));
}

CredentialResult<std::string> get_secret(const Call& call, const std::string& service, const std::string& name) {
    auto entry = credential_entry(call, service, name);
    if (!entry) return unexpected(std::move(entry).error());
    auto items = search(call, *entry);
    if (!items) return unexpected(std::move(items).error());
    GList* list = items->get();
    if (!list) return unexpected(CredentialError::no_entry());
    if (list->next) return unexpected(ambiguous(list));
    if (auto unlocked = unlock_locked(call, *entry, list); !unlocked) return unexpected(std::move(unlocked).error());

    auto* item = SECRET_ITEM(list->data);
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
        GError* raw = nullptr;
        secret_item_load_secret_sync(item, call.cancel, &raw);
        ErrorPtr err(raw);
        if (err) return unexpected(classify(err.get()));
        value.reset(secret_item_get_secret(item));
    }
    if (!value) return unexpected(CredentialError::no_storage_access("the keyring holding the entry is locked"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    if (!is_valid_utf8(secret)) return unexpected(CredentialError::bad_encoding());
    return secret;
}

CredentialResult<void> set_secret(const Call& call, const std::string& service, const std::string& name,
                                  const std::string& secret) {
    auto entry = credential_entry(call, service, name);
    if (!entry) return unexpected(std::move(entry).error());
    auto items = search(call, *entry);
    if (!items) return unexpected(std::move(items).error());
    GList* list = items->get();
    if (list && list->next) return unexpected(ambiguous(list));

    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    if (list) {
        // Update the one existing item in place, wherever it was stored.
        if (auto unlocked = unlock_locked(call, *entry, list); !unlocked)
            return unexpected(std::move(unlocked).error());
        secret_item_set_secret_sync(SECRET_ITEM(list->data), value.get(), call.cancel, &raw);
    } else {
        // Storing may first unlock (or create) the default keyring: a prompt.
        const std::string label = fmt::format("velquor-tui {}", name);
        const AttributesPtr attributes = attributes_of(*entry);
        call.deadline.allow(call.timings.prompt);
        secret_service_store_sync(entry->service.get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value.get(), call.cancel, &raw);
        call.deadline.allow(call.timings.answer);
    }
    ErrorPtr err(raw);
    if (err) return unexpected(classify(err.get()));
    return {};
}

CredentialResult<void> remove_secret(const Call& call, const std::string& service, const std::string& name) {
    auto entry = credential_entry(call, service, name);
    if (!entry) return unexpected(std::move(entry).error());
    auto items = search(call, *entry);
    if (!items) return unexpected(std::move(items).error());
    if (!items->get()) return unexpected(CredentialError::no_entry());
    if (auto unlocked = unlock_locked(call, *entry, items->get()); !unlocked)
        return unexpected(std::move(unlocked).error());
    for (GList* l = items->get(); l; l = l->next) {
        GError* raw = nullptr;
        secret_item_delete_sync(SECRET_ITEM(l->data), call.cancel, &raw);
        ErrorPtr err(raw);
        if (err) return unexpected(classify(err.get()));
    }
    return {};
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
    return fmt::format("{} ms", d.count());
}

// Each operation runs on a thread of its own so that a store that never
// answers costs the caller `answer` (or `prompt` while a prompt is up), not a
// hung start-up: then it counts as unreachable, and the abandoned operation
// is cancelled and ends whenever the store lets it.
template <class T, class Op>
CredentialResult<T> bounded(const SecretServiceTimings& timings, Op op) {
    auto cancel = std::shared_ptr<GCancellable>(g_cancellable_new(), GObjectUnref{});
    auto outcome = run_bounded<CredentialResult<T>>(
        timings.answer, [op = std::move(op), cancel, timings](CallDeadline& deadline) {
            return op(Call{deadline, cancel.get(), timings});
        });
    switch (outcome.status) {
        case BoundedStatus::Done: return std::move(*outcome.value);
        case BoundedStatus::TimedOut:
            g_cancellable_cancel(cancel.get());
            return unexpected(CredentialError::no_storage_access(
                fmt::format("the Secret Service did not answer within {}", duration_text(timings.answer))));
        case BoundedStatus::Failed: break;
    }
    return unexpected(CredentialError::platform_failure("cannot start a thread for the Secret Service call"));
}

}  // namespace

CredentialResult<std::string> SecretServiceStore::get(std::string_view name) {
    return bounded<std::string>(timings_, [service = service_, name = std::string(name)](const Call& call) {
        return get_secret(call, service, name);
    });
}

CredentialResult<void> SecretServiceStore::set(std::string_view name, std::string_view secret) {
    return bounded<void>(timings_, [service = service_, name = std::string(name), secret = std::string(secret)](
                             const Call& call) { return set_secret(call, service, name, secret); });
}

CredentialResult<void> SecretServiceStore::remove(std::string_view name) {
    return bounded<void>(timings_, [service = service_, name = std::string(name)](const Call& call) {
        return remove_secret(call, service, name);
    });
}

}  // namespace velquor
