#pragma once
// The whole state of the terminal program, owned by the UI thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/forms.hpp"
#include "app/order_history_map.hpp"
#include "app/pending_row_actions.hpp"
#include "journal/journal_failure.hpp"
#include "journal/order_logger.hpp"
#include "journal/order_logger_thread.hpp"
#include "ui/table.hpp"
#include "velquor/broker.hpp"
#include "velquor/channel.hpp"
#include "velquor/connect_result.hpp"
#include "velquor/model/trading_state.hpp"
#include "velquor/settings/config.hpp"
#include "velquor/settings/credentials.hpp"

namespace velquor {

enum class UiMode { Main, OrderEntry, AccountPopup, Configuration };

// Starts one connection attempt: runs the connect of `config` somewhere and
// sends its one result on `results` (or drops the sender without a result).
using ConnectStarter = std::function<void(Sender<ConnectResult> results, Config config)>;

// Starts the journal writer after a connect, or says why it could not.
using JournalStarter = std::function<Expected<OrderLogger, std::string>()>;

// The UI thread's own waits; tests shorten them.
struct AppTimings {
    // How long "q" and "d" wait for a journal writer that writes nothing,
    // no row, nothing to the disk and no disk call under way; one that keeps
    // writing, or waits on the disk, is waited for until it has committed.
    std::chrono::milliseconds journal_save = kJournalSaveWait;
    // How often the status line shows how far the journal's save has come
    // while "q" or "d" waits for it.
    std::chrono::milliseconds journal_progress = std::chrono::milliseconds(250);
    // How long a switch from the account popup may take to show the new
    // account before the screen says it was not confirmed.
    std::chrono::milliseconds switch_confirm = std::chrono::seconds(10);
    // How long a close or cancel holds its row when no update of the row
    // comes: long enough for a busy server's push, short enough that a
    // server which never pushes one does not lock the row for good.
    std::chrono::milliseconds row_update_wait = std::chrono::seconds(10);
};

// A switch the trader asked for that the screen does not show yet: the
// broker already names the new account while the tables still hold the old
// one's positions and orders.
struct PendingSwitch {
    std::string account_id;
    std::chrono::steady_clock::time_point since;
    // The "not confirmed" status was shown.
    bool overdue_shown = false;
};

struct App {
    ui::TableState positions_table;
    ui::TableState orders_table;
    TradingState state = trading_state_new();
    std::optional<Receiver<BrokerEvent>> events;
    std::optional<Receiver<ConnectResult>> connect_rx;
    std::optional<Sender<JournalMsg>> journal;
    Config config;
    // The file `config` was loaded from, where the configuration screen
    // saves it; absent: the default path.
    std::optional<std::string> config_path;
    std::string broker_name;
    OrderEntryForm order_form;
    std::string status;
    ConfigForm config_form;
    std::optional<std::string> active_symbol;
    OrderHistory order_history;
    // The state's order list changed since it was last merged into the
    // history.
    bool order_list_changed = false;
    // The last account the state followed: the history holds its orders.
    std::optional<std::string> history_account;
    // Set by a switch from the popup: the state still holds this account's
    // lists until the back-end confirms, and none may reach the history.
    std::optional<std::string> switched_away_from;
    // Meanwhile the rows of that account, kept up to date with its lists:
    // a switch back before the new account shows puts them back on screen.
    OrderHistory held_history;
    // From a switch request until its account shows: no order, cancel or
    // close goes out meanwhile.
    std::optional<PendingSwitch> pending_switch;
    // A switch the trader took back before its account showed: the back-end
    // may still report it, after the broker already names the account on
    // screen again. Such a report is not followed for switch_confirm.
    std::optional<PendingSwitch> withdrawn_switch;
    // Closes and cancels on their way: their rows take no second one yet.
    PendingRowActions pending_rows;
    std::uint64_t refresh_ms = 100;
    std::shared_ptr<Broker> broker;
    std::size_t popup_index = 0;
    bool connecting = false;
    // The broker's event stream ended while its handle is still held: what
    // the screen shows is no longer live. Cleared by the next connect.
    bool connection_lost = false;
    bool focus_orders = false;
    UiMode mode = UiMode::Main;

    // Where the program reaches outside itself; tests put stand-ins here.
    std::shared_ptr<CredentialStore> credentials;
    ConnectStarter start_connect;
    JournalStarter start_journal;
    // Lets quitting and disconnecting wait for the journal writer.
    std::optional<OrderLoggerExit> journal_exit;
    // A writer sent Stop whose queue has not been seen written yet.
    std::optional<StoppedJournal> journal_stopping;
    // What the writers started in this run could not save, each kept until
    // it has ended: one stopped by a disconnect may still be finishing its
    // queue.
    std::vector<Receiver<JournalFailure>> journal_failures;
    // Their total, for the status line and the last word of "d" and "q".
    JournalUnsaved journal_unsaved;
    AppTimings timings;
};

// A new App as the start-up builds it, with the real connection thread and
// journal writer.
App make_app(Config config, std::shared_ptr<CredentialStore> credentials);

// The session trades through TWS / IB Gateway, which gives this program no
// quotes and closes no position by itself.
bool connected_to_ibkr(const App& app);

}  // namespace velquor
