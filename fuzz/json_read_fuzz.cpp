// Feeds the typed JSON readers arbitrary text: straight from the text, as the
// REST answers are read (repeated keys, positions in the errors), and from the
// parsed value, as the push messages are. The first byte picks the record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velquor/model/json_read.hpp"
#include "velquor/model/json_reader.hpp"
#include "velquor/model/json_text.hpp"

namespace {

// Calls display() only on a failed result, so the error formatting, positions included, runs for
// every failure; a successful value is dropped unread.
template <class T>
void shown(const velquor::JsonResult<T>& r) {
    if (!r) (void)r.error().display();
}

void from_text(std::uint8_t which, std::string_view text) {
    using namespace velquor;
    // The byte picks one of twelve readers. Cases 9 and 10 read a single value without calling
    // finish, so any text after it goes unchecked. The default reads any value and then checks the
    // rest, e.g. which 23 gives 23 % 12 = 11.
    switch (which % 12) {
        case 0: shown(order_from_text(text)); break;
        case 1: shown(order_leg_from_text(text)); break;
        case 2: shown(position_from_text(text)); break;
        case 3: shown(position_key_from_text(text)); break;
        case 4: shown(instrument_from_text(text)); break;
        case 5: shown(account_metrics_from_text(text)); break;
        case 6: shown(orders_from_text(text)); break;
        case 7: shown(positions_from_text(text)); break;
        case 8: shown(instruments_from_text(text)); break;
        case 9: {
            JsonReader reader(text);
            shown(string_or_number_from_reader(reader));
            break;
        }
        case 10: {
            JsonReader reader(text);
            shown(read_opt_text_map_from_reader(reader));
            break;
        }
        default: {
            JsonReader reader(text);
            auto value = reader.read_value();
            shown(value);
            // finish is only asked once a value was read, since it checks what follows that value.
            if (value) shown(reader.finish());
        }
    }
}

void from_value(std::uint8_t which, const nlohmann::json& value) {
    using namespace velquor;
    // Modulo 10 here against 12 above, so one byte can reach different records on the two roads:
    // which 12 reads an order from the text but a position from the value.
    switch (which % 10) {
        case 0: shown(order_from_value(value)); break;
        case 1: shown(order_leg_from_value(value)); break;
        case 2: shown(position_from_value(value)); break;
        case 3: shown(position_key_from_value(value)); break;
        case 4: shown(instrument_from_value(value)); break;
        case 5: shown(account_metrics_from_value(value)); break;
        case 6: shown(read_orders(value)); break;
        case 7: shown(positions_from_value(value)); break;
        case 8: shown(instruments_from_value(value)); break;
        // The loose helpers, the text map and the leg list all read the same value, whatever its
        // shape.
        default:
            (void)json_value_text(value);
            (void)string_or_number(value);
            (void)number_or_none(value);
            shown(read_opt_text_map(value));
            shown(read_order_legs(value));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t which = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    from_text(which, text);
    // With exceptions off, text nlohmann rejects comes back discarded, so from_value only sees
    // values that parsed.
    const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) from_value(which, value);
    return 0;
}
