/*
 * A plain text editor addressed by line and column, with tags painted over the text and token
 * colours set on the blocks in view. A long text enters the document in pieces from a timer;
 * meanwhile text, line_count and length answer for the whole text, and methods that need the
 * complete document call finish_filling first. An edit raises content_revision_, which outdates
 * the cached text and the token kinds together, so stale kinds are not painted. Tags are held as
 * cursors, which move along with edits, and update_extra_selections turns them into colours.
 */
#include "file_editor/text_area_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <array>

namespace vantrel {

namespace {

const QColor SELECTION_BG(0x1f, 0x6a, 0xa5);
const QColor METHOD_HIGHLIGHT_BG(0x47, 0x47, 0x47);
const QColor HIGHLIGHT_BG(0xff, 0xff, 0x00);
const QColor HIGHLIGHT_FG(0x00, 0x00, 0x00);

// Longer texts go into the document a piece at a time: the first piece at once,
// then one piece per turn of the event loop (each ends after a line break).
constexpr qsizetype FILL_AT_ONCE_CHARS = qsizetype(1) << 20;
constexpr qsizetype FIRST_PIECE_CHARS = qsizetype(1) << 16;
constexpr qsizetype PIECE_CHARS = qsizetype(1) << 18;

// Cuts just after the first LF at or beyond the given place, so no line is split between two
// pieces. Without a further LF the piece takes the rest of the text.
qsizetype piece_end(const QString& text, qsizetype at) {
    const qsizetype lf = at < text.size() ? text.indexOf(u'\n', at) : -1;
    return lf < 0 ? text.size() : lf + 1;
}

// What the user does to the text itself, as opposed to looking at it or scrolling.
bool acts_on_text(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

const std::array<QTextCharFormat, TOKEN_KIND_COUNT + 1>& token_formats() {
    // Built once and shared. Entry 0 stays an empty format so that a kind can be used directly as
    // the index, and token_kind_at recognises kinds by comparing with these same formats.
    static const auto formats = [] {
        std::array<QTextCharFormat, TOKEN_KIND_COUNT + 1> f;
        for (int k = 1; k <= TOKEN_KIND_COUNT; ++k)
            f[size_t(k)].setForeground(QColor(QString::fromLatin1(token_colour(TokenKind(k)))));
        return f;
    }();
    return formats;
}

} // namespace

TextAreaWidget::TextAreaWidget(QWidget* parent) : QPlainTextEdit(parent) {
    // The real selection paints nothing: it is drawn as the lowest-priority tag
    // among the extra selections, so the function highlight can cover it.
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::Highlight, Qt::NoBrush);
    p.setBrush(QPalette::All, QPalette::HighlightedText, Qt::NoBrush);
    setPalette(p);
    connect(document(), &QTextDocument::contentsChange, this, &TextAreaWidget::on_contents_change);
    connect(this, &QPlainTextEdit::selectionChanged, this,
            &TextAreaWidget::update_extra_selections);
}

QString TextAreaWidget::text() const {
    // An edit does not clear the cache but leaves it with an old revision. While a text is
    // filling, load_text has cached it in full, so this returns without forcing the rest into the
    // document.
    if (text_cache_ && text_cache_->first == content_revision_)
        return text_cache_->second;
    finish_filling();
    // toPlainText() would turn U+00A0 into a space.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text_cache_.emplace(content_revision_, raw);
    return raw;
}

namespace {

// Characters besides LF that the document takes as block breaks.
bool is_other_block_break(QChar c) {
    return c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
}

} // namespace

bool TextAreaWidget::keeps_as_given(QStringView text) {
    return std::none_of(text.begin(), text.end(), is_other_block_break);
}

int TextAreaWidget::line_count_of(QStringView text) {
    // A text has one line more than it has breaks, as the document counts blocks: "a\nb\n" makes
    // 3.
    return 1 + int(std::count_if(text.begin(), text.end(),
                                 [](QChar c) { return c == u'\n' || is_other_block_break(c); }));
}

int TextAreaWidget::line_count() const {
    return is_filling() ? fill_lines_ : blockCount();
}

int TextAreaWidget::length() const {
    // characterCount() includes the separator that ends the last block, which is not part of the
    // text.
    return is_filling() ? int(fill_text_.size()) : document()->characterCount() - 1;
}

void TextAreaWidget::select_all() {
    finish_filling();
    selectAll();
}

int TextAreaWidget::index_of(TextPosition pos) const {
    finish_filling();
    // Positions outside the text are brought into it: a line past the last means the end of the
    // text, a line below 1 means the first, and a column too large stops at the end of its line.
    if (pos.line > blockCount())
        return document()->characterCount() - 1;
    const QTextBlock block = document()->findBlockByNumber(std::max(pos.line, 1) - 1);
    const QString line = block.text();
    return block.position() +
           advance_code_points(line, 0, std::max(pos.column, 0), int(line.size()));
}

TextPosition TextAreaWidget::position_of(int index) const {
    finish_filling();
    index = std::clamp(index, 0, document()->characterCount() - 1);
    const QTextBlock block = document()->findBlock(index);
    // The offset in the block is in UTF-16 units and the column in code points, so a surrogate
    // pair before the index counts as one column.
    return {block.blockNumber() + 1, code_point_count(block.text(), 0, index - block.position())};
}

TextPosition TextAreaWidget::end_position() const {
    finish_filling();
    return position_of(document()->characterCount() - 1);
}

QTextCursor TextAreaWidget::cursor_between(int from, int to) const {
    QTextCursor c(document());
    c.setPosition(from);
    // A range that ends before it starts becomes an empty one at from, not a selection running
    // backwards.
    c.setPosition(std::max(from, to), QTextCursor::KeepAnchor);
    return c;
}

QString TextAreaWidget::text_between(TextPosition from, TextPosition to) const {
    const int a = index_of(from);
    const int b = index_of(to);
    if (b <= a)
        return {};
    // Selected text has paragraph separators where the text has LF, so they are turned back.
    QString s = cursor_between(a, b).selectedText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

int TextAreaWidget::line_indentation(int line) const {
    finish_filling();
    if (line < 1 || line > blockCount())
        return 0;
    return leading_whitespace_count(document()->findBlockByNumber(line - 1).text());
}

void TextAreaWidget::replace_range(TextPosition from, TextPosition to, const QString& replacement) {
    finish_filling();
    QTextCursor c = cursor_between(index_of(from), index_of(to));
    // The edit block makes removal and insertion a single undo step.
    c.beginEditBlock();
    c.removeSelectedText();
    c.insertText(replacement);
    c.endEditBlock();
}

void TextAreaWidget::replace_whole_text(const QString& text) {
    finish_filling();
    QTextCursor c(document());
    c.beginEditBlock();
    // Replacing through a cursor keeps the undo history, which setPlainText() would throw away;
    // one undo brings the old text back.
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    c.insertText(text);
    c.endEditBlock();
    // The old characters and every tag on them are gone.
    method_highlight_.reset();
    highlight_.reset();
    update_extra_selections();
}

void TextAreaWidget::load_text(const QString& text, const std::function<void()>& while_empty) {
    method_highlight_.reset();
    highlight_.reset();
    kinds_.clear();
    setExtraSelections({});
    // What was still to come of the last text goes with it.
    stop_filling();
    // The callback runs between the two texts, on an empty document. Filling has to be stopped
    // before it, or a call from the callback that finishes the filling would put the rest of the
    // old text in.
    if (while_empty) {
        document()->clear();
        while_empty();
    }
    // Straight into the document: QPlainTextEdit::setPlainText() would also walk
    // every character to reset formats that a plain text never had. Filling a
    // long text takes Qt's document about a second for 10 MB; the first piece
    // is on screen at once. A text the document would change is put in whole, so
    // that text() can always answer from the text as given while it fills.
    const bool as_given = keeps_as_given(text);
    const qsizetype first = text.size() > FILL_AT_ONCE_CHARS && as_given
                                ? piece_end(text, FIRST_PIECE_CHARS)
                                : text.size();
    document()->setPlainText(first < text.size() ? text.left(first) : text);
    document()->clearUndoRedoStacks();
    if (first < text.size()) {
        fill_text_ = text;
        fill_from_ = first;
        // Counted ahead, because line_count has to answer for the whole text while the document
        // holds only part of it.
        fill_lines_ = line_count_of(text);
        // The pieces are not the user's edits: nothing to undo or to save.
        document()->setUndoRedoEnabled(false);
        // The timer is made for the first long text and kept for later ones. With an interval of 0
        // it fires once waiting events are dealt with, so the window stays responsive between
        // pieces.
        if (!fill_timer_) {
            fill_timer_ = new QTimer(this);
            fill_timer_->setSingleShot(true);
            fill_timer_->setInterval(0);
            connect(fill_timer_, &QTimer::timeout, this, &TextAreaWidget::fill_next_piece);
        }
        fill_timer_->start();
    }
    // Must come after setPlainText(), whose change has just raised the revision. The pieces that
    // follow do not raise it, so this entry stays valid until the first real edit.
    if (as_given)
        text_cache_.emplace(content_revision_, text);
    setTextCursor(QTextCursor(document()));
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    update_extra_selections();
}

void TextAreaWidget::fill_next_piece() {
    fill_until(piece_end(fill_text_, fill_from_ + PIECE_CHARS));
}

void TextAreaWidget::finish_filling() const {
    // The cast lets const readers complete the document; to the caller nothing changes, since the
    // text being answered for is already the whole one.
    if (is_filling())
        const_cast<TextAreaWidget*>(this)->fill_until(fill_text_.size());
}

void TextAreaWidget::fill_until(qsizetype until) {
    if (!is_filling())
        return;
    until = std::min(until, fill_text_.size());
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Raised only around the insertion, so that on_contents_change does not take the piece for an
    // edit.
    filling_piece_ = true;
    end.insertText(fill_text_.mid(fill_from_, until - fill_from_));
    filling_piece_ = false;
    fill_from_ = until;
    // The timer is single-shot and must be started again for each further piece. After the last
    // one, stop_filling drops the copy of the text and turns undo back on.
    if (is_filling())
        fill_timer_->start();
    else
        stop_filling();
}

void TextAreaWidget::stop_filling() {
    // Nothing is under way if no long text was ever loaded or the last one is complete; undo then
    // needs no switching back on.
    if (!fill_timer_ || fill_text_.isEmpty())
        return;
    fill_text_.clear();
    fill_from_ = 0;
    fill_timer_->stop();
    document()->setUndoRedoEnabled(true);
}

bool TextAreaWidget::event(QEvent* event) {
    // Keys and input methods arrive here, mouse presses and drops in viewportEvent, so both must
    // complete the text before the base class acts on it.
    if (acts_on_text(event->type()))
        finish_filling();
    return QPlainTextEdit::event(event);
}

bool TextAreaWidget::viewportEvent(QEvent* event) {
    if (acts_on_text(event->type()))
        finish_filling();
    return QPlainTextEdit::viewportEvent(event);
}

void TextAreaWidget::clear_undo_history() {
    finish_filling();
    document()->clearUndoRedoStacks();
}

void TextAreaWidget::on_contents_change(int, int removed, int added) {
    // Setting formats and adding pieces also make the document report changes; counting those
    // would mark the text as modified and outdate the token kinds that were just applied.
    if (formatting_ || filling_piece_ || (removed == 0 && added == 0))
        return;
    modified_ = true;
    ++content_revision_;
    // The edit may have moved, shortened or emptied the tags' cursors, so the painted ranges are
    // built afresh.
    update_extra_selections();
}

void TextAreaWidget::add_tag(MarkTag tag, TextPosition from, TextPosition to) {
    finish_filling();
    const int a = index_of(from);
    const int b = index_of(to);
    switch (tag) {
    case MarkTag::Sel: {
        // This tag is the editor's real selection, so setting it also moves the text cursor to the
        // end of the range.
        QTextCursor c = textCursor();
        c.setPosition(a);
        c.setPosition(std::max(a, b), QTextCursor::KeepAnchor);
        setTextCursor(c);
        break;
    }
    case MarkTag::MethodHighlight:
        method_highlight_ = cursor_between(a, b);
        break;
    case MarkTag::Highlight:
        highlight_ = cursor_between(a, b);
        break;
    }
    update_extra_selections();
}

void TextAreaWidget::remove_tag(MarkTag tag) {
    switch (tag) {
    case MarkTag::Sel: {
        QTextCursor c = textCursor();
        // The cursor is set only if there is something to clear, which avoids a needless round of
        // cursor handling.
        if (c.hasSelection()) {
            c.clearSelection();
            setTextCursor(c);
        }
        break;
    }
    case MarkTag::MethodHighlight:
        method_highlight_.reset();
        break;
    case MarkTag::Highlight:
        highlight_.reset();
        break;
    }
    update_extra_selections();
}

bool TextAreaWidget::has_tag(MarkTag tag, TextPosition pos) const {
    finish_filling();
    const int i = index_of(pos);
    auto covers = [i](const QTextCursor& c) {
        // The end is exclusive: a tag over 4 to 6 covers 4 and 5, and an empty one covers nothing.
        return c.selectionStart() <= i && i < c.selectionEnd();
    };
    switch (tag) {
    case MarkTag::Sel:
        return covers(textCursor());
    case MarkTag::MethodHighlight:
        return method_highlight_ && covers(*method_highlight_);
    case MarkTag::Highlight:
        return highlight_ && covers(*highlight_);
    }
    return false;
}

void TextAreaWidget::raise_method_highlight() {
    // Lifts the function highlight from priority 8 to 10, and so above the other highlight at 9.
    method_highlight_raised_ = true;
    update_extra_selections();
}

std::vector<OccupiedRange> TextAreaWidget::occupied_ranges() const {
    std::vector<OccupiedRange> out;
    const QTextCursor selection = textCursor();
    // Tags without any extent are left out. Ranges may overlap, which does no harm to a caller
    // that only marks characters as taken.
    for (const QTextCursor* c : {&selection, method_highlight_ ? &*method_highlight_ : nullptr,
                                 highlight_ ? &*highlight_ : nullptr})
        if (c && c->hasSelection())
            out.emplace_back(c->selectionStart(), c->selectionEnd());
    return out;
}

void TextAreaWidget::update_extra_selections() {
    struct Mark {
        int from;
        int to;
        int priority;
        QColor background;
        std::optional<QColor> foreground;
    };
    std::vector<Mark> marks;
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        marks.push_back({cursor.selectionStart(), cursor.selectionEnd(), 0, SELECTION_BG, {}});
    if (method_highlight_ && method_highlight_->hasSelection())
        marks.push_back({method_highlight_->selectionStart(),
                         method_highlight_->selectionEnd(),
                         method_highlight_raised_ ? 10 : 8,
                         METHOD_HIGHLIGHT_BG,
                         {}});
    if (highlight_ && highlight_->hasSelection())
        marks.push_back({highlight_->selectionStart(), highlight_->selectionEnd(), 9, HIGHLIGHT_BG,
                         HIGHLIGHT_FG});
    // Each piece between mark boundaries gets the background and foreground of
    // the highest-priority mark that sets them.
    std::vector<int> bounds;
    for (const Mark& m : marks) {
        bounds.push_back(m.from);
        bounds.push_back(m.to);
    }
    std::sort(bounds.begin(), bounds.end());
    // Marks that share an edge would otherwise give empty pieces. A selection over 0 to 10 and a
    // highlight over 4 to 6 make the bounds 0, 4, 6, 10, thus three pieces, the middle one in the
    // highlight's colours.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    QList<QTextEdit::ExtraSelection> selections;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const Mark* bg = nullptr;
        const Mark* fg = nullptr;
        for (const Mark& m : marks) {
            // Every mark's ends are among the bounds, so a mark covers a piece entirely or not at
            // all.
            if (m.from > bounds[i] || m.to < bounds[i + 1])
                continue;
            // Background and foreground are chosen separately, so a piece can take them from two
            // different marks.
            if (!bg || m.priority > bg->priority)
                bg = &m;
            if (m.foreground && (!fg || m.priority > fg->priority))
                fg = &m;
        }
        // A gap between two separate marks.
        if (!bg)
            continue;
        QTextEdit::ExtraSelection s;
        s.cursor = cursor_between(bounds[i], bounds[i + 1]);
        s.format.setBackground(bg->background);
        if (fg)
            s.format.setForeground(*fg->foreground);
        selections.append(s);
    }
    setExtraSelections(selections);
}

void TextAreaWidget::set_token_kinds(std::vector<std::uint8_t> kinds) {
    kinds_ = std::move(kinds);
    // The kinds are taken to belong to the text as it is now, one entry per UTF-16 unit. The new
    // version number makes the state stored in each block out of date, so blocks are formatted
    // again when seen.
    kinds_revision_ = content_revision_;
    ++kinds_version_;
    format_visible_blocks();
}

int TextAreaWidget::token_kind_at(TextPosition pos) const {
    finish_filling();
    const QTextBlock block = document()->findBlockByNumber(pos.line - 1);
    if (!block.isValid())
        return 0;
    const int offset = index_of(pos) - block.position();
    // Reads what the block's layout really carries, not kinds_, so a block that has not been
    // formatted yet gives 0.
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (r.start <= offset && offset < r.start + r.length)
            for (int k = 1; k <= TOKEN_KIND_COUNT; ++k)
                if (r.format == token_formats()[size_t(k)])
                    return k;
    return 0;
}

void TextAreaWidget::format_block(QTextBlock block, const std::uint8_t* kinds, int base, int size) {
    QList<QTextLayout::FormatRange> ranges;
    const int start = block.position();
    const int length = block.length() - 1;
    // kinds describes the text from base on. A block not wholly inside it ends up with no ranges
    // and so loses its colours.
    if (start >= base && start + length <= base + size) {
        const std::uint8_t* k = kinds + (start - base);
        for (int i = 0; i < length;) {
            // Equal neighbours become one range: kinds 1 1 1 0 2 2 give a range at 0 of length 3
            // and one at 4 of length 2.
            int j = i + 1;
            while (j < length && k[j] == k[i])
                ++j;
            if (k[i])
                ranges.append({i, j - i, token_formats()[k[i]]});
            i = j;
        }
    }
    QTextLayout* layout = block.layout();
    // This runs during painting too, where marking an unchanged block as dirty would ask for yet
    // another paint.
    if (layout->formats() == ranges)
        return;
    formatting_ = true;
    layout->setFormats(ranges);
    document()->markContentsDirty(start, block.length());
    formatting_ = false;
}

LineRegion TextAreaWidget::visible_region() const {
    QTextBlock block = firstVisibleBlock();
    const int from = block.position();
    int to = from;
    const qreal bottom = viewport()->height();
    // Walks down from the first visible block, adding up heights until the bottom edge is passed.
    // The end is that of the last block reached, without its break.
    for (qreal top = block_top(block); block.isValid() && top <= bottom; block = block.next()) {
        to = block.position() + block.length() - 1;
        top += blockBoundingRect(block).height();
    }
    return {from, to};
}

void TextAreaWidget::show_token_kinds(int from, const std::vector<std::uint8_t>& kinds) {
    const LineRegion region = visible_region();
    // The blocks' stored version is left alone, so the next set_token_kinds still formats them.
    for (QTextBlock block = document()->findBlock(region.first);
         block.isValid() && block.position() <= region.second; block = block.next())
        format_block(block, kinds.data(), from, int(kinds.size()));
}

void TextAreaWidget::format_visible_blocks() {
    // After an edit the offsets no longer fit the text, so blocks keep the formats they have until
    // new kinds arrive.
    if (kinds_revision_ != content_revision_)
        return;
    const LineRegion region = visible_region();
    for (QTextBlock block = document()->findBlock(region.first);
         block.isValid() && block.position() <= region.second; block = block.next()) {
        // The user state holds the version a block was last formatted with, so repeated paints
        // cost little.
        if (block.userState() == kinds_version_)
            continue;
        block.setUserState(kinds_version_);
        format_block(block, kinds_.data(), 0, int(kinds_.size()));
    }
}

void TextAreaWidget::paintEvent(QPaintEvent* event) {
    // Blocks scrolled into view get their colours here, just before they are drawn.
    format_visible_blocks();
    QPlainTextEdit::paintEvent(event);
}

void TextAreaWidget::keyPressEvent(QKeyEvent* event) {
    // Both common redo keys work, whatever the desktop's key bindings name.
    const Qt::KeyboardModifiers mods =
        event->modifiers() &
        (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // The modifiers were cut down to four, so that others, such as the keypad flag, do not spoil
    // the exact comparison.
    if ((event->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
        (event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        // In a read-only editor the key does nothing, but it is still accepted and kept from the
        // base class.
        if (!isReadOnly())
            redo();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextAreaWidget::mouseReleaseEvent(QMouseEvent* event) {
    // On X a middle click pastes the mouse selection wherever it lands, below the
    // last line too; here a click only moves the cursor.
    if (event->button() == Qt::MiddleButton) {
        setTextCursor(cursorForPosition(event->position().toPoint()));
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void TextAreaWidget::keyReleaseEvent(QKeyEvent* event) {
    // The base class goes first, so listeners find the key already handled.
    QPlainTextEdit::keyReleaseEvent(event);
    Q_EMIT key_released();
}

void TextAreaWidget::see(TextPosition pos) {
    finish_filling();
    const QTextBlock block = document()->findBlock(index_of(pos));
    QScrollBar* bar = verticalScrollBar();
    // Rows as the layout sets them, which can be taller than the font's line spacing.
    const qreal row = blockBoundingRect(block).height() / std::max(1, block.lineCount());
    const int visible = std::max(1, int(viewport()->height() / std::max<qreal>(row, 1)));
    const int line = block.firstLineNumber();
    if (line < bar->value() || line >= bar->value() + visible)
        bar->setValue(line - visible / 2);
    if (lineWrapMode() == NoWrap) {
        QTextCursor c(document());
        c.setPosition(index_of(pos));
        const QRect r = cursorRect(c);
        QScrollBar* h = horizontalScrollBar();
        // The rectangle is relative to the viewport, so the bar's value is added to get the place
        // in the text. At value 0 and a width of 400, a left edge of 900 scrolls to 700.
        if (r.left() < 0 || r.right() > viewport()->width())
            h->setValue(h->value() + r.left() - viewport()->width() / 2);
    }
}

double TextAreaWidget::top_fraction() const {
    const QScrollBar* bar = verticalScrollBar();
    // The largest value plus one page is the full extent: a maximum of 80, a page of 20 and a
    // value of 50 give 0.5.
    const int total = bar->maximum() + bar->pageStep();
    return total > 0 ? double(bar->value()) / total : 0.0;
}

} // namespace vantrel
