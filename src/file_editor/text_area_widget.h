#pragma once

#include "file_editor/syntax_highlighting.h"
#include "file_editor/text_positions.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace vantrel {

// Tags besides the token tags: the selection and the editor's two marks.
enum class MarkTag { Sel, MethodHighlight, Highlight };

// The editor's text area: "line.column" positions in code points, tags with
// priorities, one undo step per program edit, and a modified flag that every
// change sets and nothing but a new widget clears.
class TextAreaWidget : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextAreaWidget(QWidget* parent = nullptr);

    // The whole text with LF line breaks.
    QString text() const;
    // False when text() would not give `text` back as it went in: the document
    // makes line breaks of a few characters.
    static bool keeps_as_given(QStringView text);
    // The lines the area makes of `text`.
    static int line_count_of(QStringView text);
    int line_count() const;
    // The length of text() in UTF-16 units.
    int length() const;
    int index_of(TextPosition pos) const;
    TextPosition position_of(int index) const;
    TextPosition end_position() const;
    QString text_between(TextPosition from, TextPosition to) const;
    // Leading white-space characters of a line; 0 past the last line.
    int line_indentation(int line) const;

    // Program edits; each forms one step of the undo history.
    void replace_range(TextPosition from, TextPosition to, const QString& replacement);
    void replace_whole_text(const QString& text);
    // Shows a newly loaded text, with a fresh undo history. `while_empty` runs
    // between removing the old text and filling in the new one.
    // A long text goes in a piece at a time: the first lines at once, so that they
    // are painted and can be scrolled, the rest on later turns of the event loop.
    // Until it is all in, every reading and editing call, and any key press, click,
    // input-method or drop on the area, first puts the rest in.
    void load_text(const QString& text, const std::function<void()>& while_empty = {});
    bool is_filling() const { return fill_from_ < fill_text_.size(); }
    // Puts the rest of a text being filled in at once.
    void finish_filling() const;
    // Selects the whole text, all of it in.
    void select_all();
    void clear_undo_history();
    bool is_modified() const { return modified_; }
    // Bumped by every change of the content.
    quint64 content_revision() const { return content_revision_; }

    void add_tag(MarkTag tag, TextPosition from, TextPosition to);
    void remove_tag(MarkTag tag);
    bool has_tag(MarkTag tag, TextPosition pos) const;
    // Puts the function highlight above every other tag from now on.
    void raise_method_highlight();
    // The ranges (UTF-16) of the selection and the two marks, as the colouring sees them.
    std::vector<OccupiedRange> occupied_ranges() const;

    // Token colouring of the current text: the winning kind of each UTF-16 unit.
    // Blocks on screen are formatted at once, the others when they come into view.
    void set_token_kinds(std::vector<std::uint8_t> kinds);
    // Formats the blocks on screen from the kinds of the range starting at `from`,
    // ahead of the whole text's kinds.
    void show_token_kinds(int from, const std::vector<std::uint8_t>& kinds);
    // From the start of the first line on screen to the end of the last one (UTF-16).
    LineRegion visible_region() const;
    // The token kind shown at a position, 0 for none.
    int token_kind_at(TextPosition pos) const;

    // Scrolls so that a position is visible.
    void see(TextPosition pos);
    // The fraction of the content above the first visible line.
    double top_fraction() const;
    QTextBlock first_visible_block() const { return firstVisibleBlock(); }
    // A block's top in viewport coordinates.
    qreal block_top(const QTextBlock& block) const {
        return blockBoundingGeometry(block).translated(contentOffset()).top();
    }

    // Asks for no more than its minimum height: every spare pixel reaches it
    // through its stretch, and the tab's preferred height stays within the window.
    QSize sizeHint() const override {
        return {QPlainTextEdit::sizeHint().width(), minimumHeight()};
    }

Q_SIGNALS:
    void key_released();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QTextCursor cursor_between(int from, int to) const;
    // Adds the text being filled up to `until` (UTF-16) to the document.
    void fill_until(qsizetype until);
    void fill_next_piece();
    // Drops what is still to come (all of it is in when called from fill_until).
    void stop_filling();
    void on_contents_change(int position, int removed, int added);
    void update_extra_selections();
    void format_visible_blocks();
    // Formats a block from kinds[i - base] for its UTF-16 indices i.
    void format_block(QTextBlock block, const std::uint8_t* kinds, int base, int size);

    bool modified_ = false;
    // The text being filled in and how much of it the document holds.
    QString fill_text_;
    qsizetype fill_from_ = 0;
    int fill_lines_ = 0;
    bool filling_piece_ = false;
    QTimer* fill_timer_ = nullptr;
    bool formatting_ = false;
    quint64 content_revision_ = 0;
    // The last text() and the revision it was read at: reading a big document
    // back takes long, and an unchanged text is read many times.
    mutable std::optional<std::pair<quint64, QString>> text_cache_;
    std::optional<QTextCursor> method_highlight_;
    std::optional<QTextCursor> highlight_;
    bool method_highlight_raised_ = false;
    std::vector<std::uint8_t> kinds_;
    quint64 kinds_revision_ = 0;
    int kinds_version_ = 0;
};

} // namespace vantrel
