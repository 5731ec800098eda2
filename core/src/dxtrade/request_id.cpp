/*
 * Makes random version-4 UUIDs through libuuid and builds the request ids for orders and position
 * closes. Each id carries a four-digit number drawn from a fresh UUID.
 */
#include "velquor/dxtrade/request_id.hpp"

#include <uuid/uuid.h>

#include <fmt/format.h>

namespace velquor {

Uuid random_uuid_v4() {
    uuid_t raw;
    uuid_generate_random(raw);
    Uuid out;
    std::copy(std::begin(raw), std::end(raw), out.begin());
    return out;
}

std::string uuid_text(const Uuid& uuid) {
    uuid_t raw;
    std::copy(uuid.begin(), uuid.end(), std::begin(raw));
    char text[37];
    uuid_unparse_lower(raw, text);
    return std::string(text, 36);
}

int request_id_number(const Uuid& uuid) {
    unsigned rest = 0;  // long division, one byte at a time
    // The 16 bytes are read as one big-endian number and reduced mod 9000, so the id lies in
    // 1000..9999. A UUID whose last byte is 200 and whose other bytes are zero gives 1200.
    for (std::uint8_t b : uuid) rest = (rest * 256 + b) % 9000;
    return 1000 + static_cast<int>(rest);
}

std::string place_order_request_id(std::string_view tracking_id) {
    return fmt::format("gwt-uid-{}-{}", request_id_number(random_uuid_v4()), tracking_id);
}

std::string close_position_request_id() {
    const int n = request_id_number(random_uuid_v4());
    return fmt::format("gwt-uid-{}-{}", n, uuid_text(random_uuid_v4()));
}

}  // namespace velquor
