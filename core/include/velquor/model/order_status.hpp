#pragma once
// Whether an order is finished. The orders table greys such rows, the P&L
// counts only their fills, and "x" refuses to cancel them: one rule, so the
// three never disagree.

#include "velquor/model/records.hpp"

namespace velquor {

// FILLED, COMPLETED, CANCELLED, CANCELED, REJECTED or EXPIRED, exactly as
// written; an absent status is not final.
bool is_final_status(const OptText& status);

}  // namespace velquor
