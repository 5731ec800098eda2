// Feeds the TWS message decoder arbitrary payloads, and well-formed messages
// with fields replaced, at every server version we speak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fakes/tws_replies.hpp"
#include "velquor/ibkr/tws/messages.hpp"
#include "velquor/ibkr/tws/wire.hpp"

namespace {

using velquor::fake::Fields;

Fields template_message(int which, int sv) {
    namespace f = velquor::fake;
    // Each case builds a well-formed message at version sv. Case 1 fills the optional open-order
    // parts (combo legs, algo parameters, conditions, delta-neutral contract), so the decoder's
    // branches for them have fields to read.
    switch (which % 6) {
        case 0: return f::open_order(sv, {});
        case 1: {
            f::FakeOpenOrder o;
            o.delta_neutral_order_type = "LMT";
            o.combo_legs = 1;
            o.smart_combo_params = 1;
            o.scale_price_increment = "0.1";
            o.hedge_type = "D";
            o.delta_neutral_contract = true;
            o.algo_strategy = "Adaptive";
            o.algo_params = 1;
            o.condition_types = {1, 3, 4, 5, 6, 7};
            return f::open_order(sv, o);
        }
        case 2: return f::contract_data(sv, 7, {});
        case 3: return f::symbol_samples(sv, 7, {{1, "A", "STK", "X", "USD", {"OPT"}, "d"}});
        case 4: return f::execution_report(sv, 7, 1, "e");
        default: return f::order_status(sv, 1, "Filled", "1", "0", "1.5");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Spreads the byte over every version from kMinServerVersion to kMaxClientVersion inclusive.
    const int sv = velquor::tws::sv::kMinServerVersion +
                   data[0] % (velquor::tws::sv::kMaxClientVersion - velquor::tws::sv::kMinServerVersion + 1);
    const std::uint8_t mode = data[1];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

    // Raw mode, when bit 0 of the mode is set; the other bits choose the template.
    if (mode & 1) {
        // Raw payload, and the framing of the same bytes.
        (void)velquor::tws::decode_message(rest, sv);
        (void)velquor::tws::frame_length(rest);
        return 0;
    }
    // A real message with fields replaced: "<index byte><text>\xff..." pairs.
    Fields fields = template_message(mode >> 1, sv);
    while (!rest.empty()) {
        // The modulo is taken again each round because the field count shrinks. With four fields,
        // index byte 9 gives 9 % 5 = 4, which equals the size, so the last field is dropped.
        std::size_t index = static_cast<std::uint8_t>(rest[0]) % (fields.size() + 1);
        rest.remove_prefix(1);
        auto end = rest.find('\xff');
        std::string text(rest.substr(0, end));
        // Without a 0xFF the text runs to the end of the input and the loop ends.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (index == fields.size())
            fields.pop_back();  // shorten the message
        else
            fields[index] = text;
        // Needed: with no fields left, the modulo gives 0, which equals the size, and pop_back
        // would run on an empty list.
        if (fields.empty()) break;
    }
    std::string payload;
    // Each field is followed by a NUL, the separator the decoder splits on.
    for (const auto& f : fields) {
        payload += f;
        payload.push_back('\0');
    }
    (void)velquor::tws::decode_message(payload, sv);
    return 0;
}
