/*
 * Searches the shown text, steps through the matches and replaces them. find_text() stores the
 * ranges, the current index and the searched text in FileEditorState; stepping and highlighting
 * work from these without searching again. The ranges are positions in the text as it was
 * searched, so both replace functions renew or clear them after changing it.
 */
#include "desktop/desktop.h"
#include "file_editor/file_editor_tab.h"
#include "file_editor/find_replace.h"
#include "file_editor/text_area_widget.h"
#include "shell/file_converter_app.h"

#include <QLabel>
#include <QLineEdit>

namespace vantrel {

namespace {

// Returns true when the search text is empty and the caller has to stop.
bool warn_if_no_search_text(FileConverterApp& app, const QString& needle) {
    if (!needle.isEmpty())
        return false;
    app.desktop.show_warning(QStringLiteral("Warning"),
                             QStringLiteral("Please enter text to find."));
    app.file_editor->match_label->setText(QStringLiteral("No search performed"));
    return true;
}

// The index is -1 when there is no current match; the upper bound keeps it inside the list.
bool has_current_match(const FileEditorState& s) {
    return s.current_match_index >= 0 && s.current_match_index < int(s.find_matches.size());
}

void step_match(FileConverterApp& app, int step) {
    FileEditorState& s = *app.file_editor;
    const int count = int(s.find_matches.size());
    // Without matches the remainder below would divide by zero.
    if (count == 0)
        return;
    // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added
    // count: with 3 matches, stepping back from 0 gives -1, then 2, and stepping on from 2 gives
    // 0.
    s.current_match_index = ((s.current_match_index + step) % count + count) % count;
    s.match_label->setText(match_label_text(s.current_match_index, count));
    highlight_match(app);
}

} // namespace

void find_text(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    const QString needle = s.find_entry->text();
    if (warn_if_no_search_text(app, needle))
        return;
    // Removed before the search, so no old highlight stays when nothing is found.
    s.content_text->remove_tag(MarkTag::Highlight);
    s.find_matches = find_all(s.content_text->text(), needle);
    s.searched_text = needle;
    if (s.find_matches.empty()) {
        app.desktop.show_info(QStringLiteral("Find"), QStringLiteral("No matches found."));
        s.current_match_index = -1;
        s.match_label->setText(QStringLiteral("No matches found"));
        return;
    }
    s.current_match_index = 0;
    s.match_label->setText(match_label_text(0, int(s.find_matches.size())));
    highlight_match(app);
}

void find_next(FileConverterApp& app) {
    step_match(app, 1);
}

void find_previous(FileConverterApp& app) {
    step_match(app, -1);
}

// Searches when there are no matches or the entry's text has changed since the last search, and
// otherwise steps. A new search starts at the first match whatever `step` says.
void find_or_step(FileConverterApp& app, int step) {
    const FileEditorState& s = *app.file_editor;
    if (s.find_matches.empty() || s.searched_text != s.find_entry->text())
        find_text(app);
    else
        step_match(app, step);
}

void highlight_match(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!has_current_match(s)) {
        s.match_label->setText(QStringLiteral("No matches found"));
        return;
    }
    const TextRange& match = s.find_matches[size_t(s.current_match_index)];
    s.content_text->remove_tag(MarkTag::Highlight);
    s.content_text->add_tag(MarkTag::Highlight, match.first, match.second);
    s.content_text->see(match.first);
    s.match_label->setText(match_label_text(s.current_match_index, int(s.find_matches.size())));
}

void replace_text(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    if (!has_current_match(s))
        return;
    const TextRange match = s.find_matches[size_t(s.current_match_index)];
    s.content_text->replace_range(match.first, match.second, s.replace_entry->text());
    // A replacement of another length shifts what follows: putting "horse" for "cat" moves a match
    // at 8 to 10. The new search corrects the positions and makes the first match current.
    find_text(app);
    update_line_numbers(app);
}

void replace_all(FileConverterApp& app) {
    FileEditorState& s = *app.file_editor;
    const QString needle = s.find_entry->text();
    if (warn_if_no_search_text(app, needle))
        return;
    QString text = s.content_text->text();
    // Counted beforehand, because QString::replace() returns the string and not a number.
    const size_t replaced = find_all(text, needle).size();
    text.replace(needle, s.replace_entry->text(), Qt::CaseSensitive);
    // One step even when nothing matched: the rewrite drops every tag.
    s.content_text->replace_whole_text(text);
    update_line_numbers(app);
    s.find_matches.clear();
    s.current_match_index = -1;
    s.content_text->remove_tag(MarkTag::Highlight);
    s.match_label->setText(QStringLiteral("No matches found"));
    set_editor_status(app, QStringLiteral("Replaced %1 occurrence(s)").arg(replaced));
}

} // namespace vantrel
