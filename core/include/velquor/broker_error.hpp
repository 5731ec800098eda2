#pragma once
// The one error type of the core library, and the error of the JSON readers.

#include <cstddef>
#include <optional>
#include <string>

#include "velquor/expected.hpp"

namespace velquor {

// An error of the JSON readers: the message, and where in the text the reader
// stopped when it read straight from a text.
struct JsonError {
    std::string message;
    std::optional<std::size_t> line;    // counted from 1
    std::optional<std::size_t> column;  // counted from 1

    // The message, plus " at line L column C" when a position is known.
    std::string display() const;
};

template <class T>
using JsonResult = Expected<T, JsonError>;

class BrokerError {
public:
    enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

    static BrokerError config(std::string text) { return {Kind::Config, std::move(text)}; }
    static BrokerError login(std::string text) { return {Kind::Login, std::move(text)}; }
    static BrokerError http(std::string text) { return {Kind::Http, std::move(text)}; }
    static BrokerError websocket(std::string text) { return {Kind::WebSocket, std::move(text)}; }
    static BrokerError json(JsonError e);
    // `text` is the I/O error's own description, e.g. "No such file or directory (os error 2)".
    static BrokerError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static BrokerError io_errno(int err);
    static BrokerError live_account_guard(std::string account, std::optional<bool> paper_money);
    // The same error, marked: the request reached the server and only its
    // answer could not be read, so whether the server acted on it is unknown.
    static BrokerError unknown_outcome(BrokerError cause);

    Kind kind() const { return kind_; }
    // Config, Login, Http, WebSocket, Io: the payload text; Json: the error's display.
    const std::string& text() const { return text_; }
    const std::string& account() const { return text_; }  // LiveAccountGuard
    std::optional<bool> paper_money() const { return paper_money_; }
    bool outcome_unknown() const { return outcome_unknown_; }

    // The display text shown to the user, e.g. "login failed: x".
    std::string display() const;

private:
    BrokerError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    std::optional<bool> paper_money_;
    bool outcome_unknown_ = false;
};

template <class T>
using Result = Expected<T, BrokerError>;

}  // namespace velquor
