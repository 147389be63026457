#pragma once

#include <QLayout>
#include <QList>

namespace vantrel {

// Lays its items out left to right and starts a new line where the next item
// would not fit, so a row of controls wraps in a narrow window instead of
// widening it.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int horizontal_spacing, int vertical_spacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items (or only measures when `apply` is false); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int horizontal_spacing_;
    int vertical_spacing_;
};

} // namespace vantrel
