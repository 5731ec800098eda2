/*
 * Describes the JSON shapes of account push messages as field tables and turns the wire account
 * into the model Account. The json_record_desc overloads each pair a struct with its table and
 * struct name, for the generic readers of json_read. The read_* functions unwrap the bodies of
 * account and account-metrics messages. Their failures come back as JsonResult errors, which the
 * push decoder treats as a body that does not fit.
 */
#include "velquor/dxtrade/push/account_messages.hpp"

#include <utility>

#include "velquor/model/json_read.hpp"
#include "velquor/model/json_text.hpp"
#include "wire_kinds.hpp"

namespace velquor {
namespace {

using json_fields::FieldDesc;
using json_fields::RecordDesc;
using json_fields::field;
namespace k = json_kind;

// The id is kept as any JSON value and only made text in account_from_wire, so the wire may send
// it as any JSON type.
constexpr FieldDesc kDxTradeAccountFields[] = {
    field<k::AnyJson, &DxTradeAccount::id>("id"),
    field<k::Text, &DxTradeAccount::accountCode>("accountCode"),
    field<k::Flag, &DxTradeAccount::paperMoney>("paperMoney"),
    field<k::Text, &DxTradeAccount::cashType>("cashType"),
    field<k::ListOfText, &DxTradeAccount::tradeAssetTypes>("tradeAssetTypes"),
    field<k::Text, &DxTradeAccount::currency>("currency"),
};

// currentAccount is read as a plain record and availableAccounts with Strict; the two members
// differ only in that wrapper.
constexpr FieldDesc kAccountsBodyFields[] = {
    field<k::Record<DxTradeAccount>, &AccountsBody::currentAccount>("currentAccount"),
    field<k::Strict<k::ListOf<DxTradeAccount>>, &AccountsBody::availableAccounts>("availableAccounts"),
};

// Wrapper for the single allMetrics member of an account-metrics body. It is local because only
// read_account_metrics_body reads it.
struct AccountMetricsBody {
    std::optional<AccountMetrics> allMetrics;
};

constexpr FieldDesc kAccountMetricsBodyFields[] = {
    field<k::Record<AccountMetrics>, &AccountMetricsBody::allMetrics>("allMetrics"),
};

const RecordDesc& json_record_desc(const AccountMetricsBody*) {
    static constexpr RecordDesc d{"struct AccountMetricsBody", kAccountMetricsBodyFields};
    return d;
}

}  // namespace

const RecordDesc& json_record_desc(const DxTradeAccount*) {
    static constexpr RecordDesc d{"struct DxTradeAccount", kDxTradeAccountFields};
    return d;
}

const RecordDesc& json_record_desc(const AccountsBody*) {
    static constexpr RecordDesc d{"struct AccountsBody", kAccountsBodyFields};
    return d;
}

JsonResult<DxTradeAccount> dxtrade_account_from_value(const nlohmann::json& value) {
    return record_from_value<DxTradeAccount>(value);
}

JsonResult<std::optional<DxTradeAccount>> read_opt_dxtrade_account(const nlohmann::json& value) {
    // A JSON null reads as an empty optional rather than an error. Any other value must read as a
    // whole account, and its read error is passed on unchanged.
    if (value.is_null()) return std::optional<DxTradeAccount>{};
    auto account = dxtrade_account_from_value(value);
    if (!account) return unexpected(std::move(account).error());
    return std::optional<DxTradeAccount>(std::move(*account));
}

// Takes the wire account by value so its texts and list are moved, not copied. The JSON id is
// turned into text here.
Account account_from_wire(DxTradeAccount account) {
    Account out;
    out.id = json_value_text(account.id);
    out.account_code = std::move(account.accountCode);
    out.cash_type = std::move(account.cashType);
    out.trade_asset_types = std::move(account.tradeAssetTypes);
    out.currency = std::move(account.currency);
    out.paper_money = account.paperMoney;
    return out;
}

JsonResult<AccountsBody> read_accounts_body(const nlohmann::json& body) {
    // The array form always starts with the current account, so an empty one says nothing.
    if (body.is_array() && body.empty())
        return unexpected(json_fields::value_error("invalid length 0, expected struct AccountsBody with 2 elements"));
    // Objects and non-empty arrays alike go to the generic record reader.
    return record_from_value<AccountsBody>(body);
}

// Gives an empty id when the body is not an object, or when accountId is missing or not a string.
// It never fails, so an ACCOUNT_SWITCHED message always yields an event.
std::string account_switched_id(const nlohmann::json& body) {
    if (!body.is_object()) return {};
    const auto it = body.find("accountId");
    if (it == body.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// A body that reads but lacks allMetrics gives an empty optional, not an error. The push decoder
// then drops that message as not fitting.
JsonResult<std::optional<AccountMetrics>> read_account_metrics_body(const nlohmann::json& body) {
    auto read = record_from_value<AccountMetricsBody>(body);
    if (!read) return unexpected(std::move(read).error());
    return std::move(read->allMetrics);
}

}  // namespace velquor
