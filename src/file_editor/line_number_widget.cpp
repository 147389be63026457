#include "file_editor/line_number_widget.h"

#include "file_editor/text_area_widget.h"
#include "shell/qt_style.h"

#include <QPainter>
#include <QTextBlock>

namespace vantrel {

LineNumberWidget::LineNumberWidget(TextAreaWidget* text_area, QWidget* parent)
    : QWidget(parent), text_area_(text_area) {
    connect(text_area_, &QPlainTextEdit::updateRequest, this, [this] { update(); });
}

void LineNumberWidget::set_line_count(int count) {
    if (count != line_count_) {
        line_count_ = count;
        update();
    }
}

QString LineNumberWidget::text() const {
    QString out;
    for (int i = 1; i <= line_count_; ++i)
        out += QString::number(i) + QLatin1Char('\n');
    return out;
}

void LineNumberWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(BG_BUTTON));
    painter.setPen(QColor(TEXT_COLOR));
    painter.setFont(font());
    // Rows line up with the text area's viewport.
    const int offset = text_area_->viewport()->mapTo(text_area_, QPoint(0, 0)).y() +
                       text_area_->mapTo(parentWidget(), QPoint(0, 0)).y() - y();
    const int margin = 2;
    for (QTextBlock block = text_area_->first_visible_block(); block.isValid();
         block = block.next()) {
        const int top = int(text_area_->block_top(block)) + offset;
        if (top > height())
            break;
        if (block.blockNumber() >= line_count_)
            break;
        painter.drawText(
            QRect(margin, top, width() - 2 * margin, text_area_->fontMetrics().height()),
            Qt::AlignLeft | Qt::AlignTop, QString::number(block.blockNumber() + 1));
    }
}

} // namespace vantrel
