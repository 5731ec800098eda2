#pragma once
// Owners of libcurl's C handles, and the one-time global set-up.

#include <memory>

#include <curl/curl.h>

namespace velquor::net {

struct CurlEasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlShareFree {
    void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct CurlSlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextFree {
    void operator()(char* p) const { curl_free(p); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareFree>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;

// curl_global_init, once per process, before the first handle.
void curl_global_once();

}  // namespace velquor::net
