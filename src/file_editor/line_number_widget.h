#pragma once

#include <QWidget>

namespace vantrel {

class TextAreaWidget;

// The line-number pane: one number per line of the text area, painted beside
// the lines on screen, so it scrolls with the text without a document of its own.
class LineNumberWidget : public QWidget {
    Q_OBJECT
public:
    LineNumberWidget(TextAreaWidget* text_area, QWidget* parent);

    void set_line_count(int count);
    int line_count() const { return line_count_; }
    // The numbers shown, one per line: "1\n2\n...".
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int MARGIN = 2;
    void fit_width();

    TextAreaWidget* text_area_;
    int line_count_ = 0;
};

} // namespace vantrel
