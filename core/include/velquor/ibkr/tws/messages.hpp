#pragma once
// Message layouts of the TWS socket API: an encoder per request, a decoder
// per reply, each laid out for the connected server's version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velquor/expected.hpp"
#include "velquor/ibkr/tws/error.hpp"
#include "velquor/ibkr/tws/records.hpp"

namespace velquor::tws {

// Server versions at which a layout changes. We offer 100..176, so a server
// never answers below kMinServerVersion and every older gate always holds.
namespace sv {
inline constexpr int kMinServerVersion = 100;
inline constexpr int kMaxClientVersion = 176;
inline constexpr int kFractionalPositions = 101;
inline constexpr int kPeggedToBenchmark = 102;
inline constexpr int kModelsSupport = 103;
inline constexpr int kExtOperator = 105;
inline constexpr int kSoftDollarTier = 106;
inline constexpr int kMatchingSymbols = 108;
inline constexpr int kMdSizeMultiplier = 110;
inline constexpr int kCashQty = 111;
inline constexpr int kAggGroup = 121;
inline constexpr int kUnderlyingInfo = 122;
inline constexpr int kMarketRules = 126;
inline constexpr int kPnl = 127;
inline constexpr int kUnrealizedPnl = 129;
inline constexpr int kMarketCapPrice = 131;
inline constexpr int kRealExpirationDate = 134;
inline constexpr int kRealizedPnl = 135;
inline constexpr int kLastLiquidity = 136;
inline constexpr int kDecisionMaker = 138;
inline constexpr int kMifidExecution = 139;
inline constexpr int kAutoPriceForHedge = 141;
inline constexpr int kWhatIfExtFields = 142;
inline constexpr int kOrderContainer = 145;
inline constexpr int kDPegOrders = 148;
inline constexpr int kPriceMgmtAlgo = 151;
inline constexpr int kStockType = 152;
inline constexpr int kEncodeMsgAscii7 = 153;  // non-ASCII text sent as \uXXXX escapes
inline constexpr int kDuration = 158;
inline constexpr int kPostToAts = 160;
inline constexpr int kAutoCancelParent = 162;
inline constexpr int kFractionalSizeSupport = 163;
inline constexpr int kSizeRules = 164;
inline constexpr int kAdvancedOrderReject = 166;
inline constexpr int kManualOrderTime = 169;
inline constexpr int kPegBestPegMidOffsets = 170;
inline constexpr int kBondIssuerId = 176;
inline constexpr int kFaProfileDesupport = 177;
}  // namespace sv

// Incoming message ids.
namespace in {
inline constexpr int kOrderStatus = 3;
inline constexpr int kError = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecutionData = 11;
inline constexpr int kManagedAccounts = 15;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPosition = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kPnl = 94;
}  // namespace in

// ---- requests: each returns the payload (unframed) ----

// A NUL ends a field on the wire, so a text holding one would shift every
// later field: such texts are refused (Kind::Invalid) before anything is sent.
TwsResult<void> check_text(std::string_view what, std::string_view text);
TwsResult<void> check_contract_texts(const Contract& contract);

// "API\0" and the framed version range, the first bytes a client sends.
std::string encode_handshake();
std::string encode_start_api(std::int32_t client_id);
std::string encode_req_managed_accounts();
// reqCurrentTime: any gateway answers it at once (message 49), so it tells a
// quiet gateway from a stopped one.
std::string encode_req_current_time();
std::string encode_req_account_summary(std::int32_t req_id, std::string_view group, std::string_view tags);
std::string encode_cancel_account_summary(std::int32_t req_id);
std::string encode_req_positions();
std::string encode_cancel_positions();
std::string encode_req_all_open_orders();
TwsResult<std::string> encode_req_pnl(std::int32_t req_id, std::string_view account, std::string_view model_code,
                                      int server_version);
std::string encode_cancel_pnl(std::int32_t req_id);
TwsResult<std::string> encode_place_order(std::int32_t order_id, const Contract& contract, const Order& order,
                                          int server_version);
std::string encode_cancel_order(std::int32_t order_id, std::string_view manual_cancel_time, int server_version);
TwsResult<std::string> encode_req_matching_symbols(std::int32_t req_id, std::string_view pattern, int server_version);
TwsResult<std::string> encode_req_contract_details(std::int32_t req_id, const Contract& contract, int server_version);

// ---- replies ----

struct NextValidId {
    std::int32_t order_id = 0;
};
struct ManagedAccounts {
    std::vector<std::string> accounts;  // empty entries dropped
};
struct ContractDetailsReply {
    std::int32_t req_id = 0;
    ContractDetails details;
};
struct ContractDetailsEnd {
    std::int32_t req_id = 0;
};
struct OpenOrdersEnd {};
struct PositionEnd {};
struct AccountSummaryReply {
    std::int32_t req_id = 0;
    AccountSummaryRow row;
};
struct AccountSummaryEnd {
    std::int32_t req_id = 0;
};
struct SymbolSamples {
    std::int32_t req_id = 0;
    std::vector<ContractDescription> descriptions;
};
struct PnlReply {
    std::int32_t req_id = 0;
    Pnl pnl;
};
// A message the client has no use for.
struct OtherMessage {
    int msg_id = 0;
};

using Incoming = std::variant<OrderStatus, Notice, OpenOrder, NextValidId, ContractDetailsReply, ExecutionReport,
                              ManagedAccounts, ContractDetailsEnd, OpenOrdersEnd, CommissionReport, Position,
                              PositionEnd, AccountSummaryReply, AccountSummaryEnd, SymbolSamples, PnlReply,
                              OtherMessage>;

// A message that could not be read; `id` is its request or order id when
// that much was readable, so its reply stream can be ended.
struct DecodeFailure {
    int msg_id = 0;
    std::optional<std::int32_t> id;
    std::string message;
};

// Reads one payload as the given server version lays it out.
Expected<Incoming, DecodeFailure> decode_message(std::string_view payload, int server_version);

}  // namespace velquor::tws
