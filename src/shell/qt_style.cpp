#include "shell/qt_style.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace vantrel {

void apply_dark_theme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor text(TEXT_COLOR);
    const QColor dark_blue(0x1f, 0x6a, 0xa5); // the dark-blue theme's accent
    p.setColor(QPalette::Window, COLOR_WINDOW_BG);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(BG_BUTTON));
    p.setColor(QPalette::AlternateBase, QColor(BG_PANEL));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(BG_BUTTON));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, QColor(BG_PANEL));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x6a, 0x6a, 0x6a));
    p.setColor(QPalette::Highlight, dark_blue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(ACCENT_COLOR));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x60, 0x60, 0x60));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x60, 0x60, 0x60));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x60, 0x60, 0x60));
    app.setPalette(p);
}

QFont helvetica(int pixels, bool bold, bool underline) {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QLabel* make_label(const QString& text, int pixels, const QString& color, bool bold,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(helvetica(pixels, bold));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

void style_button(QPushButton* button, const QString& background, int pixels) {
    button->setFont(helvetica(pixels));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; "
                                         "border: none; border-radius: 6px; padding: 5px 10px; }"
                                         "QPushButton:hover { background-color: %3; }"
                                         "QPushButton:disabled { color: #606060; }")
                              .arg(background, TEXT_COLOR, BG_HOVER));
}

void set_background(QWidget* widget, const QString& color) {
    // Through the palette, not a style sheet: a sheet without a selector would
    // cascade into every child.
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, QColor(color));
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

} // namespace vantrel

namespace vantrel {
void add_title_only_page(QWidget* tab, const QString& title) {
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(make_label(title, 16, TEXT_COLOR, true), 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch();
}
} // namespace vantrel
