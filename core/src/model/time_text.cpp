#include "velquor/model/time_text.hpp"

#include <date/date.h>
#include <fmt/format.h>

namespace velquor {

std::string format_epoch_ms(std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;  // toward zero; cannot overflow
    if (ms % 1000 < 0) return {};
    // Whole days, counting downward before 1970, and the second of the day.
    std::int64_t days = seconds / 86400;
    std::int64_t second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        days -= 1;
        second_of_day += 86400;
    }
    // Range first: date::days holds an int, and extreme counts must never reach it.
    static const std::int64_t first_day =
        date::sys_days(date::year::min() / date::January / 1).time_since_epoch().count();
    static const std::int64_t last_day =
        date::sys_days(date::year::max() / date::December / 31).time_since_epoch().count();
    if (days < first_day || days > last_day) return {};

    const date::year_month_day ymd{date::sys_days{date::days{static_cast<int>(days)}}};
    const int year = static_cast<int>(ymd.year());
    const auto month = static_cast<unsigned>(ymd.month());
    const auto day = static_cast<unsigned>(ymd.day());
    const auto hour = second_of_day / 3600;
    const auto minute = second_of_day / 60 % 60;
    const auto second = second_of_day % 60;
    const std::string year_text = year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, month, day, hour, minute, second);
}

}  // namespace velquor
