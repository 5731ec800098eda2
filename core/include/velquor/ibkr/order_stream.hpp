#pragma once
// The order stream thread: every order update TWS sends becomes one orders
// event for the screen.

#include <atomic>
#include <memory>

#include "velquor/channel.hpp"
#include "velquor/ibkr/ibkr_broker.hpp"
#include "velquor/ibkr/tws/client.hpp"
#include "velquor/model/broker_event.hpp"

namespace velquor {

// Error codes TWS uses for warnings and notes about an order, and for
// cancels; every other error about an order that has no status yet means
// TWS refused it.
bool is_order_rejection(int code);

// Takes updates without waiting, an idle turn sleeping order_stream_idle.
// An open order, and a status of an order whose open order it has seen, send
// one Orders event with that one order, under the order's own account (the
// selected one when the order names none). An error notice that refuses an
// order this session placed, before TWS sent any status for it, sends that
// order as placed with status "REJECTED" and the TWS text as its reason.
// When the selected account changed since the last look, AccountSwitched goes
// out first. Ends when `shutdown` is set, when a send fails, or when the
// update stream has ended (the connection to TWS is gone). Once `shutdown` is
// set it still handles, as above, the updates TWS sent before: after a
// disconnect, which closes the link, every one until the update stream ends
// (the reader has stopped); when the flag came without one, those already
// waiting. A failed send ends it there too.
void ib_order_stream_loop(tws::Subscription<tws::OrderUpdate> updates, const IbkrBroker& broker,
                          const Sender<BrokerEvent>& events, const std::atomic<bool>& shutdown);

// Thread body: the loop, then "[ibkr] order stream thread exited", then the
// end of the broker's order stream latch.
void run_order_stream(Sender<BrokerEvent> events, tws::Subscription<tws::OrderUpdate> updates,
                      std::shared_ptr<IbkrBroker> broker, ShutdownFlag shutdown);

}  // namespace velquor
