// One family of push-message kinds per target: the input is a message body,
// the first byte picks the kind and the envelope's account id. The body goes
// through the frame parser and through decode_push_message; both must agree,
// and the events must apply. Built once; each target links its family's
// kind list (dx_push_family.cpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dx_push_fuzz_support.hpp"

using namespace velquor;

namespace {

constexpr std::string_view kAccounts[] = {"", R"(,"accountId":5005)", R"(,"accountId":"default:demo_5005")",
                                          R"(,"accountId":null)", R"(,"accountId":[1,{"b":2}])"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::vector<std::string_view> names = push_fuzz::family_kinds();
    const std::string_view kind = names[data[0] % names.size()];
    const std::string_view account = kAccounts[(data[0] / names.size()) % std::size(kAccounts)];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string message = R"({"type":")" + std::string(kind) + "\"" + std::string(account);
    if (!body.empty()) message += R"(,"body":)" + std::string(body);
    message += "}";

    PushFrame f = parse_push_frame(push_fuzz::with_length(message));
    if (read_ws_envelope(message)) {
        push_fuzz::check(f.events.size() == 1);
        push_fuzz::check_same_event(message, f.events[0]);
    }
    TradingState state = trading_state_new();
    push_fuzz::apply_all(state, std::move(f.events));
    return 0;
}
