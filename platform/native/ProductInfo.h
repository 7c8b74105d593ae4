// ProductInfo: one store product as the Android side reports it; OrderRecord: one order.
//
// A new product has id 0, price 0 and empty texts; PriceDesc is LocalePrice followed by the
// price in shortest number text ("0" for a new product). update(data) fills it from one JSON
// product object, field by field in the order id, price, local_price, title, desc,
// raw_price; a field of the wrong kind throws std::runtime_error and leaves the fields set
// before it changed. PriceSymbol is set only by updateParas. Products are shared: whoever
// holds one sees later updates.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace Client {

class ProductInfo {
public:
    ProductInfo() = default;

    int32_t Id() const { return mId; }
    float Price() const { return mPrice; }
    const std::string& LocalePrice() const { return mLocalePrice; }
    const std::string& Title() const { return mTitle; }
    const std::string& Desc() const { return mDesc; }
    const std::string& LocalRawPrice() const { return mLocalRawPrice; }
    const std::string& PriceSymbol() const { return mPriceSymbol; }
    std::string PriceDesc() const;

    void update(const nlohmann::ordered_json& data);
    void updateParas(int32_t id, float price, float localPrice, const std::string& title, const std::string& desc,
                     const std::string& rawPrice, const std::string& priceSymbol);

private:
    int32_t mId = 0;
    float mPrice = 0;
    std::string mLocalePrice;
    std::string mTitle;
    std::string mDesc;
    std::string mLocalRawPrice;
    std::string mPriceSymbol;
};

struct OrderRecord {
    std::string orderId;
    int32_t commodityId = 0;
};

// Shortest decimal text of a float that reads back as the same float ("3", "0.5").
std::string floatText(float v);
// A decimal 32-bit integer, the whole text; std::runtime_error naming `what` otherwise.
int32_t parseInt32(const std::string& text, const char* what);

}  // namespace Client
