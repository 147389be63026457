/*
 * Arranges items in rows like words in a paragraph, the height following from the width. One walk
 * over the items, arrange, serves both heightForWidth, which only measures, and setGeometry, which
 * also moves them, so measuring and placing break lines by the same rule. The layout owns the
 * items given to addItem until takeAt hands them out, and deletes those left when it is destroyed.
 */
#include "file_editor/qt_flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace vantrel {

FlowLayout::FlowLayout(QWidget* parent, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent), horizontal_spacing_(horizontal_spacing),
      vertical_spacing_(vertical_spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // Ends because takeAt(0) returns null once the list is empty.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    // A height of 0 will do, since arrange uses only the position and width of the rectangle.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // The widest item: narrower than that, nothing can wrap any more.
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? horizontal_spacing_ : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int line_height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        // Never wider than a line, never narrower than the item allows.
        QSize size = item->sizeHint();
        size.setWidth(std::max(item->minimumSize().width(), std::min(size.width(), area.width())));
        // The first item of a line stays there even if it is too wide, or it would wrap for ever
        // onto empty lines. QRect::right() is x + width - 1, hence the + 1: in a width of 100 with
        // spacing 10, two items of 45 end exactly at 100 and share a line.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += line_height + vertical_spacing_;
            line_height = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + horizontal_spacing_;
        line_height = std::max(line_height, size.height());
    }
    const QMargins m = contentsMargins();
    // y started below the top margin, so only the bottom one is still to be added.
    return y + line_height - rect.y() + m.bottom();
}

} // namespace vantrel
