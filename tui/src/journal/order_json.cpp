/*
 * Builds the raw JSON text of an order: one key per field in a fixed order, with the legs as an
 * array of objects. JsonWriter appends to a single string and tracks comma_. comma_ is set after
 * each value or closed container and cleared after an opening bracket or a key, so element() adds
 * a comma only between siblings. Absent optional fields and non-finite numbers are written as
 * null, so each key is present in every output.
 */
#include <cmath>
#include <string>

#include "journal/order_row.hpp"
#include "velquor/model/json_text.hpp"
#include "velquor/number_text.hpp"

namespace velquor {
namespace {

class JsonWriter {
public:
    void begin_object() { out_ += '{'; comma_ = false; }
    void end_object() { out_ += '}'; comma_ = true; }
    void begin_array() { out_ += '['; comma_ = false; }
    void end_array() { out_ += ']'; comma_ = true; }

    // Keys go through the same quoting as string values.
    void key(const char* k) {
        element();
        string(k);
        out_ += ':';
        comma_ = false;
    }
    // Called before each key, and by callers before each array element; a value after a key needs
    // none, since key clears comma_.
    void element() {
        if (comma_) out_ += ',';
    }

    void text(const OptText& v) { v ? value_string(*v) : null(); }
    void integer(const OptI64& v) { v ? raw(std::to_string(*v)) : null(); }
    void boolean(const OptBool& v) { v ? raw(*v ? "true" : "false") : null(); }
    void number(const OptF64& v) {
        // NaN and the infinities have no JSON form.
        if (v && std::isfinite(*v)) raw(json_float_text(*v));
        else null();
    }
    void null() { raw("null"); }

    // Moves the text out; take is meant as the writer's last call.
    std::string take() { return std::move(out_); }

private:
    void raw(std::string_view v) {
        out_ += v;
        comma_ = true;
    }
    void value_string(std::string_view v) {
        string(v);
        comma_ = true;
    }

    void string(std::string_view s) { append_json_quoted(out_, s); }

    std::string out_;
    bool comma_ = false;
};

void write_leg(JsonWriter& w, const OrderLeg& leg) {
    w.begin_object();
    w.key("instrument"); w.text(leg.instrument);
    w.key("positionEffect"); w.text(leg.positionEffect);
    w.key("price"); w.number(leg.price);
    w.key("legRatio"); w.number(leg.legRatio);
    w.key("quantity"); w.number(leg.quantity);
    w.key("filledQuantity"); w.number(leg.filledQuantity);
    w.key("remainingQuantity"); w.number(leg.remainingQuantity);
    w.key("averagePrice"); w.number(leg.averagePrice);
    w.end_object();
}

}  // namespace

std::string order_raw_json(const Order& o) {
    JsonWriter w;
    w.begin_object();
    w.key("account"); w.text(o.account);
    w.key("orderId"); w.text(o.orderId);
    w.key("orderCode"); w.text(o.orderCode);
    w.key("version"); w.integer(o.version);
    w.key("clientOrderId"); w.text(o.clientOrderId);
    w.key("actionCode"); w.text(o.actionCode);
    w.key("legCount"); w.integer(o.legCount);
    w.key("type"); w.text(o.type);
    w.key("instrument"); w.text(o.instrument);
    w.key("status"); w.text(o.status);
    w.key("finalStatus"); w.boolean(o.finalStatus);
    w.key("side"); w.text(o.side);
    w.key("tif"); w.text(o.tif);
    w.key("legs");
    // A missing legs list is written as null, an empty one as [].
    if (o.legs) {
        w.begin_array();
        for (const OrderLeg& leg : *o.legs) {
            // end_object sets comma_ after each leg, so this puts a comma before every leg but the
            // first.
            w.element();
            write_leg(w, leg);
        }
        w.end_array();
    } else {
        w.null();
    }
    w.key("issueTime"); w.text(o.issueTime);
    w.key("transactionTime"); w.text(o.transactionTime);
    w.key("orderChainId"); w.text(o.orderChainId);
    w.key("quantity"); w.number(o.quantity);
    w.key("limitPrice"); w.number(o.limitPrice);
    w.key("averagePrice"); w.number(o.averagePrice);
    w.key("filledQuantity"); w.number(o.filledQuantity);
    w.key("remainingQuantity"); w.number(o.remainingQuantity);
    w.key("rejectReason"); w.text(o.rejectReason);
    w.key("timeInForce"); w.text(o.timeInForce);
    w.end_object();
    return w.take();
}

}  // namespace velquor
