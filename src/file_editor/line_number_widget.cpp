/*
 * Paints line numbers beside a text area by walking its blocks from the first visible one, so the
 * cost follows the rows on screen and not the length of the text. The line count is set from
 * outside; it fixes the pane's width and caps the numbers painted.
 */
#include "file_editor/line_number_widget.h"

#include "file_editor/text_area_widget.h"
#include "shell/qt_style.h"

#include <QPainter>
#include <QTextBlock>

#include <algorithm>

namespace vantrel {

LineNumberWidget::LineNumberWidget(TextAreaWidget* text_area, QWidget* parent)
    : QWidget(parent), text_area_(text_area) {
    // The text area emits this when its viewport scrolls or needs repainting, which keeps the
    // numbers level with the text.
    connect(text_area_, &QPlainTextEdit::updateRequest, this, [this] { update(); });
}

void LineNumberWidget::set_line_count(int count) {
    if (count != line_count_) {
        line_count_ = count;
        fit_width();
        update();
    }
}

void LineNumberWidget::fit_width() {
    // As wide as the largest number needs, and at least four digits.
    const int digits = std::max<int>(4, QString::number(line_count_).size());
    setFixedWidth(QFontMetrics(font()).horizontalAdvance(QString(digits, QLatin1Char('0'))) +
                  2 * MARGIN + 4);
}

void LineNumberWidget::changeEvent(QEvent* event) {
    // The width is measured in digits of the current font, so a new font needs a new width.
    if (event->type() == QEvent::FontChange)
        fit_width();
    QWidget::changeEvent(event);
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
    for (QTextBlock block = text_area_->first_visible_block(); block.isValid();
         block = block.next()) {
        const int top = int(text_area_->block_top(block)) + offset;
        if (top > height())
            break;
        // The document can have more blocks than the count last set; the extra ones stay without a
        // number until set_line_count() is called.
        if (block.blockNumber() >= line_count_)
            break;
        painter.drawText(
            QRect(MARGIN, top, width() - 2 * MARGIN, text_area_->fontMetrics().height()),
            Qt::AlignLeft | Qt::AlignTop, QString::number(block.blockNumber() + 1));
    }
}

} // namespace vantrel
