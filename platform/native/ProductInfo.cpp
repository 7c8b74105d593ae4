/*
 * Fills store products from JSON or from plain values and converts numbers to and from text
 * without using the locale. Each JSON field passes through member, which insists that it exists,
 * and then through a check of its kind.
 */
#include "platform/native/ProductInfo.h"

#include <charconv>
#include <stdexcept>

namespace Client {

// Very large or small values come out in exponent form when that is shorter, such as "1e+20"; the
// buffer has ample room for either form.
std::string floatText(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int32_t parseInt32(const std::string& text, const char* what) {
    int32_t v = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    // from_chars stops at the first character it cannot use, so the pointer test refuses "12a". A
    // leading plus sign or space is refused too.
    if (text.empty() || r.ec != std::errc() || r.ptr != end)
        throw std::runtime_error(std::string(what) + " \"" + text + "\" is not a 32-bit decimal integer");
    return v;
}

namespace {

// The returned reference points into data and is valid only as long as data is.
const nlohmann::ordered_json& member(const nlohmann::ordered_json& data, const char* key) {
    if (!data.is_object()) throw std::runtime_error("a product must be a JSON object");
    auto it = data.find(key);
    if (it == data.end()) throw std::runtime_error(std::string("product member \"") + key + "\" is missing");
    return *it;
}

std::string text(const nlohmann::ordered_json& data, const char* key) {
    const auto& v = member(data, key);
    if (!v.is_string()) throw std::runtime_error(std::string("product member \"") + key + "\" must be a text");
    return v.get<std::string>();
}

}  // namespace

std::string ProductInfo::PriceDesc() const { return mLocalePrice + floatText(mPrice); }

void ProductInfo::update(const nlohmann::ordered_json& data) {
    mId = parseInt32(text(data, "id"), "product id");
    const auto& price = member(data, "price");
    std::string priceText;
    // A JSON number is turned back into text so that 0.99 and "0.99" go through the same parse.
    if (price.is_number())
        priceText = price.dump();
    else if (price.is_string())
        priceText = price.get<std::string>();
    else
        throw std::runtime_error("product member \"price\" must be a number");
    // Parsed into a local first, so a bad price leaves mPrice as it was.
    float p = 0;
    const char* end = priceText.data() + priceText.size();
    auto r = std::from_chars(priceText.data(), end, p);
    if (priceText.empty() || r.ec != std::errc() || r.ptr != end)
        throw std::runtime_error("product price \"" + priceText + "\" is not a number");
    mPrice = p;
    mLocalePrice = text(data, "local_price");
    mTitle = text(data, "title");
    mDesc = text(data, "desc");
    mLocalRawPrice = text(data, "raw_price");
}

void ProductInfo::updateParas(int32_t id, float price, float localPrice, const std::string& title,
                              const std::string& desc, const std::string& rawPrice, const std::string& priceSymbol) {
    mId = id;
    mPrice = price;
    mLocalePrice = floatText(localPrice);
    mTitle = title;
    mDesc = desc;
    mLocalRawPrice = rawPrice;
    mPriceSymbol = priceSymbol;
}

}  // namespace Client
