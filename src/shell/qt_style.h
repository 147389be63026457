#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vantrel {

// The system's colours.
inline const QColor COLOR_WINDOW_BG{0x1e, 0x1e, 0x1e};
inline const QString BG_WINDOW = QStringLiteral("#1e1e1e");
inline const QString BG_PANEL = QStringLiteral("#2e2e2e");
inline const QString BG_BUTTON = QStringLiteral("#2a2a2a");
inline const QString BG_EDITOR_BUTTON = QStringLiteral("#3a3a3a");
inline const QString BG_HOVER = QStringLiteral("#4a4a4a");
inline const QString BG_ENTRY = QStringLiteral("#4e4e4e");
inline const QString TEXT_COLOR = QStringLiteral("#A9A9A9");
inline const QString ACCENT_COLOR = QStringLiteral("#00B7EB");

// Fusion with a dark palette; call before any window exists.
void apply_dark_theme(QApplication& app);

// A "Helvetica" font of `pixels` pixels.
QFont helvetica(int pixels, bool bold = false, bool underline = false);

// A label with the given text, font size in pixels and colour.
QLabel* make_label(const QString& text, int pixels, const QString& color = TEXT_COLOR,
                   bool bold = false, QWidget* parent = nullptr);

// Colours a button (background, hover) and sets its font size in pixels.
void style_button(QPushButton* button, const QString& background = BG_BUTTON, int pixels = 12);

// Sets a widget's background through its style sheet.
void set_background(QWidget* widget, const QString& color);

// The keyboard-focus ring: a 2 px accent border. Every focusable control keeps a
// 2 px border at all times, so gaining focus changes no size.
inline const QString FOCUS_COLOR = ACCENT_COLOR;

// Style sheet of a single-line entry with the focus ring.
QString entry_style(const QString& background);

// A drop-down option menu: the style's own arrow on a `background` button that
// turns BG_HOVER under the pointer, and no reaction to a mouse wheel passing over
// it (the value changes only by a click or a key).
QComboBox* make_option_menu(const QStringList& values, int pixels, QWidget* parent);

// The header and bullet pattern fields of a tab: each label above its 300 px entry,
// the two pairs side by side (one line would be wider than the window). The
// entries show their text from the start.
QWidget* make_pattern_fields(QWidget* parent, const QString& background,
                             const QString& entry_background, QLineEdit** header_entry,
                             QLineEdit** bullet_entry);

// Lays out a tab's status label: wrapped at 650 px at most, centred, as wide as
// the page allows, text from the top; two lines are always reserved (in its
// current font), so a status that grows from one line to two moves nothing.
void shape_status_label(QLabel* label);

// A check box whose box is `box_color`, with a visible tick and the focus ring.
QCheckBox* make_check_box(const QString& text, const QString& box_color, QWidget* parent);

} // namespace vantrel

namespace vantrel {
// A page holding only its title, for a tool whose tab is not built yet.
void add_title_only_page(QWidget* tab, const QString& title);
} // namespace vantrel
