/*
 * Builds the editor tab: its widgets row by row, their context menus, and the connections to the
 * functions that act on them. setup_file_editor_tab creates the shared FileEditorState first and
 * stores in it the widgets that other functions need, since menus, slots and the first updates
 * reach them through it. The order matters: menus and connections need finished widgets, and the
 * closing updates need nearly all of them. Small helpers give rows, buttons, entries and lists a
 * common look. Ownership lies with Qt's parent tree, which deletes child widgets with their
 * parents.
 */
#include "file_editor/file_editor_tab.h"

#include "file_editor/line_number_widget.h"
#include "file_editor/qt_flow_layout.h"
#include "file_editor/text_area_widget.h"
#include "shell/file_converter_app.h"
#include "shell/qt_style.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Space around the main frame and between rows.
constexpr int FRAME_SIDE = 10;
constexpr int FRAME_TOP = 4;
// Added both before and after a row, so two neighbouring rows stand 4 pixels apart.
constexpr int ROW_PAD = 2;

// The style hint lets Qt pick another typewriter face where Courier is missing. The list width and
// the text area's minimum height are measured with this font, so a change here moves both.
QFont courier() {
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(10);
    return font;
}

// The layout adds no margins or spacing of its own, which leaves the gaps to add_padded and its
// callers.
QWidget* make_row(QWidget* parent) {
    auto* row = new QWidget(parent);
    set_background(row, BG_WINDOW);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return row;
}

// Only for widgets from make_row: the cast is unchecked and relies on the layout being a
// QHBoxLayout.
QHBoxLayout* row_layout(QWidget* row) {
    return static_cast<QHBoxLayout*>(row->layout());
}

// Adds `widget` with `pad` pixels kept at each side along the row.
void add_padded(QWidget* row, QWidget* widget, int pad, int stretch = 0) {
    // The pads of neighbours add up: two widgets added with a pad of 5 stand 10 pixels apart.
    QHBoxLayout* layout = row_layout(row);
    layout->addSpacing(pad);
    layout->addWidget(widget, stretch);
    layout->addSpacing(pad);
}

QPushButton* make_button(const QString& text, int width, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    style_button(button, BG_EDITOR_BUTTON, 10);
    // A width of 0 leaves the button at the size its text needs.
    if (width > 0)
        button->setFixedWidth(width);
    return button;
}

QLineEdit* make_entry(int width, QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setFont(helvetica(10));
    entry->setFixedWidth(width);
    entry->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: %2; "
                                        "border: 1px solid %3; border-radius: 4px; }"
                                        "QLineEdit:focus { border-color: %4; }")
                             .arg(BG_BUTTON, TEXT_COLOR, BG_HOVER, FOCUS_COLOR));
    // Replaces the entry's built-in menu with a signal, which build_menus connects to the shared
    // Cut, Copy and Paste menu.
    entry->setContextMenuPolicy(Qt::CustomContextMenu);
    return entry;
}

QListWidget* make_listbox(const QString& color, const QFont& font, QWidget* parent,
                          bool room_for_scroll_bar = true) {
    auto* list = new QListWidget(parent);
    // The font has to be set before a row is measured below, since the row height depends on it.
    list->setFont(font);
    // The border shows where the keyboard is, as on the buttons and entries.
    list->setStyleSheet(QStringLiteral("QListWidget { background-color: %1; color: %2; "
                                       "border: 1px solid %1; }"
                                       "QListWidget:focus { border-color: %5; }"
                                       "QListWidget::item:selected { background-color: %3; "
                                       "color: %4; }")
                            .arg(BG_BUTTON, color, BG_EDITOR_BUTTON, TEXT_COLOR, FOCUS_COLOR));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Five rows high, and room for the horizontal scroll bar below the fifth.
    list->addItem(QStringLiteral("x"));
    // An empty list has no row to measure (sizeHintForRow gives -1), hence the temporary item.
    // With a 15-pixel row, a 1-pixel frame and a 12-pixel scroll bar the list becomes 75 + 2 + 12
    // = 89 pixels high.
    const int row = list->sizeHintForRow(0);
    list->clear();
    list->setFixedHeight(
        5 * row + 2 * list->frameWidth() +
        (room_for_scroll_bar ? list->horizontalScrollBar()->sizeHint().height() : 0));
    return list;
}

QString text_widget_sheet() {
    return QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: none; }")
        .arg(BG_BUTTON, TEXT_COLOR);
}

// Runs an action on the release of the left mouse button over a widget.
class LeftReleaseFilter : public QObject {
public:
    LeftReleaseFilter(std::function<void()> action, QObject* parent)
        : QObject(parent), action_(std::move(action)) {}

protected:
    // A filter sees the event before the watched widget does. Returning false passes it on, so the
    // widget still handles its own mouse release.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            action_();
        return false;
    }

private:
    std::function<void()> action_;
};

// Both entries share one menu, which is filled again at each opening so that its actions go to the
// entry that was clicked.
void open_entry_menu(FileConverterApp& app, QLineEdit* entry, const QPoint& pos) {
    QMenu* menu = app.file_editor->entry_context_menu;
    // This also deletes the menu's own actions from the last opening; without it the items would
    // pile up, some of them still tied to the other entry.
    menu->clear();
    menu->addAction(QStringLiteral("Cut"), entry, &QLineEdit::cut);
    menu->addAction(QStringLiteral("Copy"), entry, &QLineEdit::copy);
    menu->addAction(QStringLiteral("Paste"), entry, &QLineEdit::paste);
    menu->popup(entry->mapToGlobal(pos));
}

// Needs the text area, both entries and the method list to exist already, as it connects to their
// signals.
void build_menus(FileConverterApp& app, QWidget* parent) {
    FileEditorState& s = *app.file_editor;
    TextAreaWidget* text = s.content_text;
    s.method_context_menu = new QMenu(parent);
    s.method_context_menu->addAction(QStringLiteral("Replace Method from Clipboard"), parent,
                                     [&app] { replace_selected_method(app); });
    s.context_menu = new QMenu(parent);
    s.context_menu->addAction(QStringLiteral("Cut"), text, &QPlainTextEdit::cut);
    s.context_menu->addAction(QStringLiteral("Copy"), text, &QPlainTextEdit::copy);
    s.context_menu->addAction(QStringLiteral("Paste"), text, &QPlainTextEdit::paste);
    s.context_menu->addAction(QStringLiteral("Select All"), parent,
                              [&app] { select_all_text(app); });
    s.context_menu->addAction(QStringLiteral("Copy All"), parent, [&app] { copy_all_text(app); });
    s.context_menu->addSeparator();
    // Undo and Redo here step through whole method edits, unlike Cut, Copy and Paste above, which
    // call the text area's own slots.
    s.context_menu->addAction(QStringLiteral("Undo"), parent, [&app] { safe_undo(app); });
    s.context_menu->addAction(QStringLiteral("Redo"), parent, [&app] { safe_redo(app); });
    s.context_menu->addSeparator();
    s.context_menu->addAction(QStringLiteral("Replace Method from Clipboard"), parent,
                              [&app] { replace_selected_method(app); });
    s.entry_context_menu = new QMenu(parent);

    for (QLineEdit* entry : {s.find_entry, s.replace_entry})
        QObject::connect(entry, &QWidget::customContextMenuRequested, entry,
                         [&app, entry](const QPoint& pos) { open_entry_menu(app, entry, pos); });
    s.new_method_listbox->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(s.new_method_listbox, &QWidget::customContextMenuRequested,
                     s.new_method_listbox, [&s](const QPoint& pos) {
                         s.method_context_menu->popup(s.new_method_listbox->mapToGlobal(pos));
                     });
    text->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        text, &QWidget::customContextMenuRequested, text,
        [&s, text](const QPoint& pos) { s.context_menu->popup(text->mapToGlobal(pos)); });
}

} // namespace

void setup_file_editor_tab(FileConverterApp& app, QWidget* tab) {
    // Comes before any widget, because the widgets are stored in it. Slots further down hold
    // references to this state and to app, so both have to outlive the widgets.
    app.file_editor = std::make_unique<FileEditorState>();
    FileEditorState& s = *app.file_editor;

    // Paddings are tighter than the classic layout's, so that the whole tab with a
    // ten-line text area fits the 700x600 window; extra room goes to the text area.
    auto* page_layout = new QVBoxLayout(tab);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    auto* frame = new QWidget(tab);
    set_background(frame, BG_WINDOW);
    auto* page_margin = new QVBoxLayout();
    page_margin->setContentsMargins(FRAME_SIDE, FRAME_TOP, FRAME_SIDE, 0);
    page_margin->addWidget(frame);
    // The stretch of 1 gives spare height to the frame, so the status row added to the same layout
    // later stays as low as its text allows.
    page_layout->addLayout(page_margin, 1);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The title, then the controls: files, the match label and the find group,
    // which moves to a line of its own when the window is too narrow for all.
    auto* controls = new QWidget(frame);
    auto* controls_flow = new FlowLayout(controls, 10, ROW_PAD);
    QLabel* title = make_label(QStringLiteral("File Editor"), 16, TEXT_COLOR, true);
    controls_flow->addWidget(title);
    QWidget* files_group = make_row(controls);
    s.add_files_button = make_button(QStringLiteral("Add Files"), 0, files_group);
    s.remove_selected_button = make_button(QStringLiteral("Remove Selected"), 0, files_group);
    add_padded(files_group, s.add_files_button, 5);
    add_padded(files_group, s.remove_selected_button, 5);
    controls_flow->addWidget(files_group);
    // The match label stands right before the find group it reports on.
    s.match_label = make_label(QStringLiteral("No search performed"), 10);
    // A label is lower than a button; the common minimum height keeps these two level with the
    // buttons on the same line.
    for (QLabel* label : {title, s.match_label})
        label->setMinimumHeight(s.add_files_button->sizeHint().height());
    controls_flow->addWidget(s.match_label);
    QWidget* find_group = make_row(controls);
    find_group->layout()->addWidget(make_label(QStringLiteral("Find:"), 10));
    s.find_entry = make_entry(100, find_group);
    add_padded(find_group, s.find_entry, 2);
    add_padded(find_group, make_label(QStringLiteral("Replace:"), 10), 5);
    s.replace_entry = make_entry(100, find_group);
    add_padded(find_group, s.replace_entry, 2);
    s.find_button = make_button(QStringLiteral("Find"), 50, find_group);
    s.next_button = make_button(QStringLiteral("Next"), 50, find_group);
    s.prev_button = make_button(QStringLiteral("Prev"), 50, find_group);
    for (QPushButton* b : {s.find_button, s.next_button, s.prev_button})
        add_padded(find_group, b, 2);
    s.replace_button = make_button(QStringLiteral("Replace"), 0, find_group);
    add_padded(find_group, s.replace_button, 5);
    s.replace_all_button = make_button(QStringLiteral("Replace All"), 80, find_group);
    add_padded(find_group, s.replace_all_button, 2);
    controls_flow->addWidget(find_group);
    layout->addSpacing(ROW_PAD);
    layout->addWidget(controls);
    layout->addSpacing(ROW_PAD);

    // Methods, and the method editing buttons beside them when there is room.
    auto* methods_area = new QWidget(frame);
    auto* methods_flow = new FlowLayout(methods_area, 10, ROW_PAD);
    QWidget* methods_row = make_row(methods_area);
    add_padded(methods_row, make_label(QStringLiteral("Methods:"), 10), 5);
    s.new_method_listbox = make_listbox(QStringLiteral("#3282f6"), courier(), methods_row);
    // Forty characters in the list's own font plus 24 pixels: with 6-pixel characters that makes
    // 264.
    s.new_method_listbox->setFixedWidth(
        QFontMetrics(courier()).horizontalAdvance(QString(40, 'x')) + 24);
    add_padded(methods_row, s.new_method_listbox, 5);
    s.replace_method_button = make_button(QStringLiteral("Replace Method"), 100, methods_row);
    add_padded(methods_row, s.replace_method_button, 5);
    methods_flow->addWidget(methods_row);

    // Method editing: the label over two rows of two buttons.
    auto* editing = new QWidget(methods_area);
    auto* editing_grid = new QGridLayout(editing);
    editing_grid->setContentsMargins(0, 0, 0, 0);
    editing_grid->setSpacing(5);
    editing_grid->addWidget(make_label(QStringLiteral("Method Editing"), 10), 0, 0, 1, 2);
    s.undo_button = make_button(QStringLiteral("Undo"), 80, editing);
    s.redo_button = make_button(QStringLiteral("Redo"), 80, editing);
    s.copy_button = make_button(QStringLiteral("Copy"), 80, editing);
    s.paste_button = make_button(QStringLiteral("Paste"), 80, editing);
    // Cells 0 to 3 land at (1,0), (1,1), (2,0) and (2,1), row 0 being taken by the label. The
    // buttons start disabled, since there is no edit to undo and no method selected yet.
    int cell = 0;
    for (QPushButton* b : {s.undo_button, s.redo_button, s.copy_button, s.paste_button}) {
        editing_grid->addWidget(b, 1 + cell / 2, cell % 2);
        b->setEnabled(false);
        ++cell;
    }
    methods_flow->addWidget(editing);
    layout->addSpacing(ROW_PAD);
    layout->addWidget(methods_area);
    layout->addSpacing(ROW_PAD);

    // "File Selection" stands before the list, not above it.
    QWidget* file_row = make_row(frame);
    auto* file_selection = make_label(QStringLiteral("File Selection"), 10);
    file_selection->setContentsMargins(10, 0, 5, 0);
    row_layout(file_row)->addWidget(file_selection, 0, Qt::AlignTop);
    s.file_listbox = make_listbox(TEXT_COLOR, helvetica(10), file_row, false);
    row_layout(file_row)->addWidget(s.file_listbox, 1);
    row_layout(file_row)->addSpacing(10);
    layout->addSpacing(ROW_PAD);
    layout->addWidget(file_row);
    layout->addSpacing(ROW_PAD);

    // Line numbers and the text area.
    QWidget* editor_row = make_row(frame);
    s.content_text = new TextAreaWidget(editor_row);
    s.content_text->setFont(courier());
    s.content_text->setStyleSheet(text_widget_sheet());
    // Matches the unchecked Word Wrap box; toggle_word_wrap changes the mode from then on.
    s.content_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A scroll bar that is always there keeps the width of the text constant while the number of
    // lines grows.
    s.content_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Ten lines stay visible even under the horizontal scroll bar.
    s.content_text->setMinimumHeight(10 * QFontMetrics(courier()).lineSpacing() +
                                     2 * int(s.content_text->document()->documentMargin()) +
                                     2 * s.content_text->frameWidth() +
                                     s.content_text->horizontalScrollBar()->sizeHint().height());
    // Created after the text area, which it takes as an argument, but added to the row first so
    // that it stands to the left.
    s.line_numbers = new LineNumberWidget(s.content_text, editor_row);
    s.line_numbers->setFont(courier());
    row_layout(editor_row)->addWidget(s.line_numbers);
    row_layout(editor_row)->addWidget(s.content_text, 1);
    layout->addSpacing(ROW_PAD);
    // The only row of the frame with a stretch, so the text area takes the extra height.
    layout->addWidget(editor_row, 1);
    layout->addSpacing(ROW_PAD);

    // Saving and copying.
    QWidget* buttons = make_row(frame);
    s.save_button = make_button(QStringLiteral("Save"), 80, buttons);
    s.save_as_button = make_button(QStringLiteral("Save As"), 80, buttons);
    s.copy_to_clipboard_button = make_button(QStringLiteral("Copy to Clipboard"), 120, buttons);
    for (QPushButton* b : {s.save_button, s.save_as_button, s.copy_to_clipboard_button})
        add_padded(buttons, b, 5);
    // Which file is open and whether it has unsaved changes; a long name is cut
    // rather than widening the tab (the tooltip has the whole path).
    s.open_file_label = make_label(QString(), 10);
    s.open_file_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The stretch lets the label fill what the buttons leave free, which pushes the Word Wrap box
    // to the right end.
    add_padded(buttons, s.open_file_label, 5, 1);
    // Drawn by the style, like every other check box, so a checked box shows its tick.
    s.word_wrap_check = make_check_box(QStringLiteral("Word Wrap"), BG_ENTRY, buttons);
    s.word_wrap_check->setFont(helvetica(10));
    add_padded(buttons, s.word_wrap_check, 10);
    layout->addSpacing(ROW_PAD);
    layout->addWidget(buttons);
    layout->addSpacing(ROW_PAD);

    // The whole status text, wrapped at 650 pixels or the page's width, centred;
    // the label grows by as many lines as the text needs.
    s.editor_status_label = make_label(QStringLiteral("Ready"), 10);
    s.editor_status_label->setStyleSheet(
        QStringLiteral("color: %1; background-color: %2;").arg(TEXT_COLOR, BG_PANEL));
    s.editor_status_label->setWordWrap(true);
    s.editor_status_label->setAlignment(Qt::AlignCenter);
    s.editor_status_label->setMaximumWidth(650);
    s.editor_status_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Its height follows the text's lines at the width it gets; the word-wrap
    // guess at a narrow width would claim several lines for a short text.
    s.editor_status_label->setMinimumHeight(s.editor_status_label->fontMetrics().lineSpacing());
    auto* status_row = new QHBoxLayout();
    status_row->setContentsMargins(FRAME_SIDE, ROW_PAD, FRAME_SIDE, ROW_PAD);
    status_row->addWidget(s.editor_status_label);
    page_layout->addLayout(status_row);

    // Must follow the creation of the widgets above, whose pointers it reads from the state.
    build_menus(app, frame);

    // The action is captured by value, because the parameter is gone by the time of a click. The
    // inner lambda takes no argument and so drops the checked flag that clicked sends.
    auto on = [&app](QPushButton* button, void (*action)(FileConverterApp&)) {
        QObject::connect(button, &QPushButton::clicked, button, [&app, action] { action(app); });
    };
    on(s.add_files_button, add_files_for_editor);
    on(s.remove_selected_button, remove_selected_files);
    on(s.find_button, find_text);
    on(s.next_button, find_next);
    on(s.prev_button, find_previous);
    on(s.replace_button, replace_text);
    on(s.replace_all_button, replace_all);
    on(s.replace_method_button, replace_selected_method);
    on(s.undo_button, safe_undo);
    on(s.redo_button, safe_redo);
    on(s.copy_button, copy_method);
    on(s.paste_button, paste_method);
    on(s.save_button, save_file);
    on(s.save_as_button, save_file_as);
    on(s.copy_to_clipboard_button, copy_content_to_clipboard);
    QObject::connect(s.word_wrap_check, &QCheckBox::toggled, s.word_wrap_check,
                     [&app](bool checked) {
                         // The variable is set first, since toggle_word_wrap reads the mode from
                         // it and not from the check box.
                         app.file_editor->word_wrap_var = checked;
                         toggle_word_wrap(app);
                     });
    // This signal also comes when the selection is cleared, so load_file_content runs with no file
    // selected as well.
    QObject::connect(s.file_listbox, &QListWidget::itemSelectionChanged, s.file_listbox,
                     [&app] { load_file_content(app); });
    QObject::connect(s.new_method_listbox, &QListWidget::itemSelectionChanged, s.new_method_listbox,
                     [&app] { on_method_select(app); });
    // Clicking the row that is already selected emits no itemSelectionChanged; the filter runs
    // on_method_select then too, which marks the method again and scrolls back to it. It sits on
    // the viewport, where a list receives its mouse events, and the list owns it as its parent.
    s.new_method_listbox->viewport()->installEventFilter(
        new LeftReleaseFilter([&app] { on_method_select(app); }, s.new_method_listbox));
    // Besides the line numbers, this renews the colours of a Python file after typing.
    QObject::connect(s.content_text, &TextAreaWidget::key_released, s.content_text,
                     [&app] { update_line_numbers(app); });
    // The file list gives up its selection when text is selected elsewhere.
    QObject::connect(s.content_text, &QPlainTextEdit::selectionChanged, s.file_listbox, [&s] {
        // The signal also comes when a selection is dropped, and that must not clear the file
        // list.
        if (s.content_text->textCursor().hasSelection())
            s.file_listbox->clearSelection();
    });

    // The unsaved-changes marker follows the text once per burst of edits.
    auto* marker_timer = new QTimer(s.content_text);
    marker_timer->setSingleShot(true);
    marker_timer->setInterval(0);
    QObject::connect(marker_timer, &QTimer::timeout, marker_timer,
                     [&app] { update_open_file_label(app); });
    // Each change restarts the zero-interval timer, so several edits made before control returns
    // to the event loop lead to a single label update. This matters because the update may compare
    // the whole text with the saved one. qOverload picks start() without an argument from QTimer's
    // overloads.
    QObject::connect(s.content_text->document(), &QTextDocument::contentsChanged, marker_timer,
                     qOverload<>(&QTimer::start));
    // These three come after the widgets are in place; the close guard, for one, looks at the text
    // area to decide whether to ask.
    install_editor_shortcuts(app, tab);
    install_close_guard(app);
    install_disk_watch(app, tab);

    // No signal has reported a change yet, so the lists, numbers, buttons and label are given
    // their first state by hand.
    update_file_list(app);
    update_line_numbers(app);
    update_button_states(app);
    update_open_file_label(app);
}

void set_editor_status(FileConverterApp& app, const QString& text) {
    app.file_editor->editor_status_label->setText(text);
}

} // namespace vantrel
