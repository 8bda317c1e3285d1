/*
 * Reads a header card's picture URL and action object from JSON, turning a missing or wrongly
 * typed picture into an empty string, and opens the action only when it is an object.
 */
#include "lessons/QNLevelHeaderItem.h"

#include "lessons/QNOperationTableItem.h"

void QNLevelHeaderItem::updateWithDictionary(const nlohmann::json& dictionary) {
    XTableViewCellItem::updateWithDictionary(dictionary);
    if (!dictionary.is_object()) return;
    const auto imgUrl = dictionary.find("imgUrl");
    img = imgUrl != dictionary.end() && imgUrl->is_string() ? imgUrl->get<std::string>() : std::string();
    urlAction = dictionary.value("act", nlohmann::json());
}

void QNLevelHeaderItem::open() const {
    if (urlAction.is_object()) QNOperationTableItem::openAct(urlAction);
}
