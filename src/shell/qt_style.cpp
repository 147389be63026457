/*
 * Gives the application its dark look and builds the styled widgets that the tabs share. The theme
 * sets the application-wide palette, and the helpers then add fonts, colours and focus borders to
 * single widgets, through style sheets where states such as hover differ and through the palette
 * where a sheet would disturb children or the style's own drawing. The helpers keep no state
 * between calls, and the widgets they create belong to the given parent or to the layout's widget
 * they are later added to.
 */
#include "shell/qt_style.h"

#include "common/pattern_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vantrel {

// The application takes ownership of the style object.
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
    // Setting a role without a group, as above, covers all groups, including Disabled. These three
    // must therefore come after the general text colours or they would be overwritten.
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

// The transparent background lets the fill of the page behind show through. Without a parent the
// label has no owner until it is added to a layout or given one.
QLabel* make_label(const QString& text, int pixels, const QString& color, bool bold,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(helvetica(pixels, bold));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

// Hover changes only the background and focus only the border, so both can show at once. The
// disabled text colour is repeated here because a colour set in a style sheet takes precedence
// over the palette's.
void style_button(QPushButton* button, const QString& background, int pixels) {
    button->setFont(helvetica(pixels));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; "
                       "border: 2px solid transparent; border-radius: 6px; padding: 3px 8px; }"
                       "QPushButton:hover { background-color: %3; }"
                       "QPushButton:focus { border-color: %4; }"
                       "QPushButton:disabled { color: #606060; }")
            .arg(background, TEXT_COLOR, BG_HOVER, FOCUS_COLOR));
}

// The border uses the background colour, %1, until the entry has focus, so it takes up its space
// unseen.
QString entry_style(const QString& background) {
    return QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 2px solid %1; "
                          "border-radius: 4px; padding: 2px; }"
                          "QLineEdit:focus { border-color: %3; }")
        .arg(background, TEXT_COLOR, FOCUS_COLOR);
}

namespace {

// A wheel turned over a closed menu scrolls the page instead of changing the value.
class OptionMenu : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // An ignored wheel event passes to the parent widget, which is how an enclosing scroll area
    // receives it. The opened list is a separate view and still scrolls.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

} // namespace

// In the sheet, `combobox-popup: 0` asks for a plain scrolling list instead of a menu-like popup.
// The focus rule follows the hover rule, so a menu that is both focused and under the pointer
// keeps its focus border.
QComboBox* make_option_menu(const QStringList& values, int pixels, QWidget* parent) {
    auto* menu = new OptionMenu(parent);
    menu->addItems(values);
    menu->setFont(helvetica(pixels));
    // Focus comes by Tab or click; the combo box default would also take it from the wheel.
    menu->setFocusPolicy(Qt::StrongFocus);
    menu->setCursor(Qt::PointingHandCursor);
    // No ::drop-down rule: the style then keeps drawing its arrow.
    menu->setStyleSheet(
        QStringLiteral("QComboBox { background-color: %1; color: %2; border: 2px solid %1; "
                       "border-radius: 6px; padding: 2px 8px; combobox-popup: 0; }"
                       "QComboBox:hover { background-color: %3; border-color: %3; }"
                       "QComboBox:focus { border-color: %4; }"
                       "QComboBox QAbstractItemView { background-color: %1; color: %2; "
                       "selection-background-color: %3; border: 1px solid %1; outline: 0; }")
            .arg(BG_BUTTON, TEXT_COLOR, BG_HOVER, FOCUS_COLOR));
    return menu;
}

// Both output pointers are written unconditionally and must not be null. The entries they receive
// belong to the returned row and are deleted with it.
QWidget* make_pattern_fields(QWidget* parent, const QString& background,
                             const QString& entry_background, QLineEdit** header_entry,
                             QLineEdit** bullet_entry) {
    auto* row = new QWidget(parent);
    set_background(row, background);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    // Captions go in grid row 0 and entries in row 1 of the same column. Two 300 px columns and
    // the 10 px gap make 610 px in all.
    const auto add_pair = [&](int column, const QString& caption, const QString& text) {
        auto* label = new QLabel(caption, row);
        // As wide as the entry below it; a longer caption wraps onto a second line.
        label->setFixedWidth(300);
        label->setWordWrap(true);
        // When only one caption wraps, bottom alignment keeps the shorter one next to its entry.
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(TEXT_COLOR));
        grid->addWidget(label, 0, column);
        auto* entry = new QLineEdit(text, row);
        entry->setFixedWidth(300);
        entry->setStyleSheet(entry_style(entry_background));
        // Text given to a line edit leaves the cursor at its end, which would scroll a long
        // pattern to its tail.
        entry->setCursorPosition(0);
        grid->addWidget(entry, 1, column, Qt::AlignLeft);
        return entry;
    };
    *header_entry =
        add_pair(0, QStringLiteral("Header Patterns (regex, comma-separated for H1,H2,H3):"),
                 DEFAULT_HEADER_PATTERNS);
    *bullet_entry = add_pair(1, QStringLiteral("Bullet Patterns (regex, comma-separated):"),
                             DEFAULT_BULLET_PATTERNS);
    // The empty third column takes up the spare width, so the two pairs stay together on the left.
    grid->setColumnStretch(2, 1);
    return row;
}

// Set the label's font before calling this: the height is measured once, for example 30 px for a
// line spacing of 15, and does not follow a later font change.
void shape_status_label(QLabel* label) {
    label->setWordWrap(true);
    label->setMaximumWidth(650);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    label->setMinimumHeight(2 * label->fontMetrics().lineSpacing());
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

QCheckBox* make_check_box(const QString& text, const QString& box_color, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    // The box is painted by the style from the palette, which draws the tick; a
    // style sheet rule for the indicator would replace both with a plain fill.
    QPalette palette = box->palette();
    // Only the fill role changes; the rest of the palette is kept from the box's own.
    palette.setColor(QPalette::Base, QColor(box_color));
    box->setPalette(palette);
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; border: 2px solid transparent; "
                                      "border-radius: 4px; padding: 0 2px; }"
                                      "QCheckBox:focus { border-color: %2; }")
                           .arg(TEXT_COLOR, FOCUS_COLOR));
    return box;
}

void set_background(QWidget* widget, const QString& color) {
    // Through the palette, not a style sheet: a sheet without a selector would
    // cascade into every child.
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, QColor(color));
    widget->setPalette(p);
    // A child widget does not paint its Window colour by default, so without this the new colour
    // would not show.
    widget->setAutoFillBackground(true);
}

} // namespace vantrel

namespace vantrel {
// Expects a tab that has no layout yet, since a widget can hold only one. Adding the label to the
// layout makes it a child of the tab, and the stretch below keeps it at the top.
void add_title_only_page(QWidget* tab, const QString& title) {
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(make_label(title, 16, TEXT_COLOR, true), 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch();
}
} // namespace vantrel
