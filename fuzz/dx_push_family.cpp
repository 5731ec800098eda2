// The kinds of one push-message family (DX_PUSH_FAMILY) for the message
// fuzz harness; kept apart so the harness compiles once for every family.
#include <string_view>
#include <vector>

#ifndef DX_PUSH_FAMILY
#define DX_PUSH_FAMILY 0
#endif

namespace velquor::push_fuzz {

std::vector<std::string_view> family_kinds() {
    switch (DX_PUSH_FAMILY) {
        case 0: return {"ACCOUNTS", "ACCOUNT_SWITCHED", "ACCOUNT_METRICS"};
        case 1: return {"ORDERS", "POSITIONS", "MESSAGE"};
        case 2: return {"QUOTE", "TRADE", "SUMMARY"};
        case 3: return {"INSTRUMENTS", "VEVE_DEFAULT_BROKERAGE_ROUTING", "USER_SETTINGS"};
        case 4:
            return {"SHORT_LOCATE_DESTINATIONS", "SHORT_LOCATE_ORDER", "SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE",
                    "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST"};
        default: return {"LADDER", "TIME_AND_SALE"};
    }
}

}  // namespace velquor::push_fuzz
