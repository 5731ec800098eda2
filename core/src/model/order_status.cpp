/*
 * Treats a status as terminal only on an exact uppercase match with one of six words.
 */
#include "velquor/model/order_status.hpp"

namespace velquor {

bool is_final_status(const OptText& status) {
    if (!status) return false;
    const std::string& s = *status;
    return s == "FILLED" || s == "COMPLETED" || s == "CANCELLED" || s == "CANCELED" || s == "REJECTED" ||
           s == "EXPIRED";
}

}  // namespace velquor
