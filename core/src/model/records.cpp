/*
 * Maps each ShortLocateStatus to its display name.
 */
#include "velquor/model/records.hpp"

namespace velquor {

const char* short_locate_status_name(ShortLocateStatus s) {
    switch (s) {
        case ShortLocateStatus::Pending: return "Pending";
        case ShortLocateStatus::Quoted: return "Quoted";
        case ShortLocateStatus::Accepted: return "Accepted";
        case ShortLocateStatus::Declined: return "Declined";
        case ShortLocateStatus::Expired: return "Expired";
        case ShortLocateStatus::Failed: return "Failed";
    }
    // Reached only for a value outside the listed enumerators, for example a cast integer.
    return "Pending";
}

}  // namespace velquor
