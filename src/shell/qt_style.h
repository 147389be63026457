#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QLabel;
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

} // namespace vantrel

namespace vantrel {
// A page holding only its title, for a tool whose tab is not built yet.
void add_title_only_page(QWidget* tab, const QString& title);
} // namespace vantrel
