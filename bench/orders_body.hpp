#pragma once
// A push "ORDERS" body of `count` working limit orders, shaped like the
// server's, with a key no record knows; shared by the reading benchmarks so
// their figures compare.

#include <string>

#include <fmt/format.h>

namespace velquor::bench {

inline std::string orders_body(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        out += fmt::format(
            R"({{"account":"default:dxtrade-1234","orderId":{},"orderCode":"01HX{:06}","version":{},)"
            R"("clientOrderId":"gwt-uid-{}-9f1c2e7a","actionCode":"NEW","legCount":1,"type":"LIMIT",)"
            R"("instrument":"AAPL","status":"WORKING","finalStatus":false,"side":"BUY","tif":"DAY",)"
            R"("legs":[{{"instrument":"AAPL","positionEffect":"OPENING","price":187.25,"legRatio":1,)"
            R"("quantity":100,"filledQuantity":0,"remainingQuantity":100,"averagePrice":0}}],)"
            R"("issueTime":"2024-05-06T14:30:00Z","transactionTime":"2024-05-06T14:30:01Z",)"
            R"("orderChainId":{},"quantity":100,"limitPrice":187.25,"averagePrice":0,"filledQuantity":0,)"
            R"("remainingQuantity":100,"rejectReason":null,"timeInForce":"DAY",)"
            R"("instruments":{{"AAPL":{{"id":3412,"symbol":"AAPL","currency":"USD"}}}},)"
            R"("createdTime":1714998600000,"modifiedTime":1714998601000,"lastFillTime":null,)"
            R"("extra":{{"note":"ignored","tags":["a","b"]}}}})",
            1000000 + i, i, i % 7, 1000 + i % 9000, 1000000 + i);
    }
    return out + "]";
}

}  // namespace velquor::bench
