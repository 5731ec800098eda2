#pragma once
// DXtrade request ids: "gwt-uid-{n}-{suffix}", n from 1000 to 9999 taken
// from a random version-4 UUID.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velquor {

using Uuid = std::array<std::uint8_t, 16>;

Uuid random_uuid_v4();

// Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12.
std::string uuid_text(const Uuid& uuid);

// 1000 + (the 16 bytes as one unsigned big-endian number mod 9000).
int request_id_number(const Uuid& uuid);

// Orders: the push channel's tracking id as suffix (the text ends in "-"
// when it is empty).
std::string place_order_request_id(std::string_view tracking_id);
// Position closes: a second, separately drawn UUID as suffix.
std::string close_position_request_id();

}  // namespace velquor
