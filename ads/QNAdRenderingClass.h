#pragma once
// The class that renders placed ads, as the placers need it: its name (for
// reuse identifiers), how to make a table or collection cell of it, and its
// optional row size for a width.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/ui/Geometry.h"

namespace ui {
class TableViewCell;
class CollectionViewCell;
}  // namespace ui

struct QNAdRenderingClass {
    std::string name;
    std::function<std::shared_ptr<ui::TableViewCell>(const std::string& reuseIdentifier)> makeTableCell;
    std::function<std::shared_ptr<ui::CollectionViewCell>()> makeCollectionCell;
    // Empty when the class does not size itself.
    std::function<ui::Size(double maximumWidth)> sizeWithMaximumWidth;

    // The rendering class of cell type T (a table or collection cell that is
    // also a QNNativeAdRendering); its static sizeWithMaximumWidth is used
    // when it has one. Include the cell headers where this is called.
    template <class T>
    static QNAdRenderingClass of(std::string name);
};

template <class T>
QNAdRenderingClass QNAdRenderingClass::of(std::string name) {
    QNAdRenderingClass c;
    c.name = std::move(name);
    if constexpr (std::is_base_of_v<ui::TableViewCell, T>)
        c.makeTableCell = [](const std::string& id) {
            // Style 0, the default style.
            auto cell = std::make_shared<T>(std::remove_cvref_t<decltype(std::declval<T&>().style())>{}, id);
            cell->init();
            return std::shared_ptr<ui::TableViewCell>(cell);
        };
    if constexpr (std::is_base_of_v<ui::CollectionViewCell, T>)
        c.makeCollectionCell = [] {
            auto cell = std::make_shared<T>();
            cell->init();
            return std::shared_ptr<ui::CollectionViewCell>(cell);
        };
    if constexpr (requires { T::sizeWithMaximumWidth(1.0); })
        c.sizeWithMaximumWidth = [](double w) { return ui::Size(T::sizeWithMaximumWidth(w)); };
    return c;
}
