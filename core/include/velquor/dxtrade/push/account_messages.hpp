#pragma once
// The account kinds of the DXtrade push channel: "ACCOUNTS",
// "ACCOUNT_SWITCHED" and "ACCOUNT_METRICS", with the server's account record.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velquor/broker_error.hpp"
#include "velquor/model/json_fields.hpp"
#include "velquor/model/records.hpp"

namespace velquor {

// One trading account as the server describes it.
struct DxTradeAccount {
    nlohmann::json id;  // any value, kept as sent (numbers are common)
    OptText accountCode;
    OptBool paperMoney;
    OptText cashType;
    std::optional<std::vector<std::string>> tradeAssetTypes;
    OptText currency;

    bool operator==(const DxTradeAccount&) const = default;
};

const json_fields::RecordDesc& json_record_desc(const DxTradeAccount*);

// Object or array form; "id" must occur (null is allowed and gives the empty id).
JsonResult<DxTradeAccount> dxtrade_account_from_value(const nlohmann::json& value);
// Null gives absent; anything else goes through dxtrade_account_from_value.
JsonResult<std::optional<DxTradeAccount>> read_opt_dxtrade_account(const nlohmann::json& value);

// The broker-neutral account: the id as text (json_value_text), the rest as sent.
Account account_from_wire(DxTradeAccount account);

// The body of "ACCOUNTS".
struct AccountsBody {
    std::optional<DxTradeAccount> currentAccount;
    std::vector<DxTradeAccount> availableAccounts;  // a missing key gives none; null fails
};

const json_fields::RecordDesc& json_record_desc(const AccountsBody*);

JsonResult<AccountsBody> read_accounts_body(const nlohmann::json& body);

// "ACCOUNT_SWITCHED": the body's "accountId" when it is a string, else "".
std::string account_switched_id(const nlohmann::json& body);

// "ACCOUNT_METRICS": the figures of "allMetrics", absent when the body has
// none; fails when the body does not read.
JsonResult<std::optional<AccountMetrics>> read_account_metrics_body(const nlohmann::json& body);

}  // namespace velquor
