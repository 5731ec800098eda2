// DXtrade REST answers of any status and body through the readers that take
// them apart: the order answer and its pre-check, the login answer, the
// symbol search, the instrument info and the short-locate refusals. What
// they give back goes to the status line, the screen and standard error, so
// every text must be valid UTF-8; the login's "Login failed: {}" must show
// the very answer it got, so its indented JSON reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "order_answer.hpp"
#include "read_answer.hpp"
#include "rest_answers.hpp"
#include "velquor/dxtrade/auth/login.hpp"
#include "velquor/model/json_read.hpp"
#include "velquor/model/json_reader.hpp"
#include "velquor/utf8.hpp"

namespace {

using namespace velquor;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_text(std::string_view text) { check(is_valid_utf8(text)); }

void check_error(const BrokerError& e) { check_text(e.display()); }

template <class T>
void check_result(const Result<T>& r) {
    if (!r) check_error(r.error());
}

void check_opt(const std::optional<std::string>& s) {
    if (s) check_text(*s);
}

nlohmann::json read_whole(std::string_view text, bool& ok) {
    JsonReader reader(text);
    auto value = reader.read_value();
    ok = value && reader.finish();
    return ok ? std::move(*value) : nlohmann::json();
}

constexpr int kStatuses[] = {200, 201, 204, 302, 307, 400, 401, 403, 404, 500, 502, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t kind = data[0];
    const std::uint8_t shape = data[1];
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    net::HttpResponse response;
    response.status = kStatuses[shape % 12];
    response.url = "https://trade.example.com/api/orders/single";
    response.body = std::string(body);
    if (shape & 0x10) response.redirect = net::Redirect{302, "https://trade.example.com/login"};
    if (shape & 0x20) response.body_error = "Timeout was reached";
    const net::HttpResult result(response);

    switch (kind % 6) {
        case 0: {
            const auto answer = order_answer(result);
            if (answer) check_text(*answer);
            else check_error(answer.error());
            check_text(precheck_line(result));
            break;
        }
        case 1: {
            const auto login = read_login_answer(body);
            if (login || login.error().kind() != BrokerError::Kind::Login) {
                check_result(login);
                break;
            }
            // The answer shown is the answer read.
            const std::string& text = login.error().text();
            constexpr std::string_view prefix = "Login failed: ";
            check(text.compare(0, prefix.size(), prefix) == 0);
            bool original_ok = false, shown_ok = false;
            const auto original = read_whole(body, original_ok);
            const auto shown = read_whole(std::string_view(text).substr(prefix.size()), shown_ok);
            check(original_ok && shown_ok && original == shown);
            check_text(text);
            break;
        }
        case 2: {
            const auto matches = read_symbol_matches(body);
            check_result(matches);
            if (matches)
                for (const auto& m : *matches)
                    for (const auto* t : {&m.id, &m.name, &m.description, &m.type, &m.exchange}) check_opt(*t);
            break;
        }
        case 3: {
            const auto raw = answer_body(result);
            if (!raw) {
                check_error(raw.error());
                break;
            }
            const auto instrument = instrument_from_text(*raw);
            if (!instrument) check_error(json_read_failure(instrument.error()));
            break;
        }
        default: {
            // The requests read the body as text first.
            const auto text = result->text();
            const std::string lossy = text ? *text : std::string();
            check_opt(short_locate_refusal(lossy));
            check_opt(short_locate_rejection(lossy));
            break;
        }
    }
    return 0;
}
