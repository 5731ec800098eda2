#pragma once

#include <string>
#include <string_view>

namespace velquor {

// The token of the site page's csrf meta element: from the first
// `name="csrf"`, the first `content="` after it, up to the next double quote,
// as it stands (no trimming, no entity decoding). Empty when any part is
// missing, and when the token holds a control character: it goes out as a
// header value, and a line break there would add headers of the page's
// choosing.
std::string scrape_csrf_token(std::string_view page);

}  // namespace velquor
