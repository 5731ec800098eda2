/*
 * Finds the field a position is told apart by (uid, else position code, else symbol) and checks
 * positions against a saved anchor, so a selection can follow its position when the list is
 * replaced.
 */
#include "app/position_anchor.hpp"

namespace velquor {
namespace {

const OptText& anchor_field(const PositionAnchor& anchor, const Position& p) {
    static const OptText none;
    switch (anchor.by) {
        case PositionAnchor::By::Uid: return p.uid;
        // A position without a position key has no code, so a Code anchor never matches it.
        case PositionAnchor::By::Code: return p.positionKey ? p.positionKey->positionCode : none;
        case PositionAnchor::By::Symbol: return p.symbol;
    }
    return none;
}

}  // namespace

bool PositionAnchor::matches(const Position& p) const {
    const OptText& f = anchor_field(*this, p);
    return f && *f == value;
}

std::optional<PositionAnchor> position_anchor(const Position& p) {
    using By = PositionAnchor::By;
    if (p.uid) return PositionAnchor{By::Uid, *p.uid};
    if (p.positionKey && p.positionKey->positionCode) return PositionAnchor{By::Code, *p.positionKey->positionCode};
    if (p.symbol) return PositionAnchor{By::Symbol, *p.symbol};
    return std::nullopt;
}

}  // namespace velquor
