/*
 * Pulls out the content attribute that follows the first name="csrf" in a page. It returns an
 * empty string when any piece is missing or the token holds a control byte.
 */
#include "velquor/dxtrade/auth/csrf_token.hpp"

#include <algorithm>

namespace velquor {

std::string scrape_csrf_token(std::string_view page) {
    constexpr std::string_view kName = "name=\"csrf\"";
    constexpr std::string_view kContent = "content=\"";
    const auto name = page.find(kName);
    if (name == std::string_view::npos) return {};
    // The search for content starts at the name, so the attribute only has to come after it in the
    // text, even outside that tag.
    const auto content = page.find(kContent, name);
    if (content == std::string_view::npos) return {};
    const auto start = content + kContent.size();
    const auto end = page.find('"', start);
    if (end == std::string_view::npos) return {};
    const auto token = page.substr(start, end - start);
    const bool control = std::any_of(token.begin(), token.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
    return control ? std::string() : std::string(token);
}

}  // namespace velquor
