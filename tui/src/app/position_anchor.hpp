#pragma once
// What tells a position apart when its list is replaced: its uid, else its
// position code, else its symbol.

#include <optional>
#include <string>

#include "velquor/model/records.hpp"

namespace velquor {

struct PositionAnchor {
    enum class By { Uid, Code, Symbol } by;
    std::string value;

    bool matches(const Position& p) const;
};

// None for a position without uid, position code or symbol: nothing tells it
// apart from the others.
std::optional<PositionAnchor> position_anchor(const Position& p);

}  // namespace velquor
