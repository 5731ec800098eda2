#pragma once
// Whether a back-end's order wire carries a number the trader typed exactly,
// so the form can refuse one that would go out as another number.

#include <string_view>

namespace velquor::keys {

// `text` is a decimal the form read as `value` (digits and at most one
// point). True when it has at most 15 significant digits (every such
// decimal comes back from a double unchanged) and `value` lies in the range
// the back-end `broker_name` writes as that decimal:
// - "dxtrade": 1e-5 <= value < 1e16, where the JSON writer uses plain
//   decimals and a whole quantity fits its 64-bit integer;
// - any other (TWS fields carry the shortest round-trip text of any
//   double): a normal double below the largest, which TWS reads as unset.
bool wire_carries_exactly(std::string_view broker_name, std::string_view text, double value);

}  // namespace velquor::keys
