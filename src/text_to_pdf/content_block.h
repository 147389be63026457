#pragma once

#include <QString>

namespace vantrel {

// One typed block of a document: a heading ("h1", "h2", ...), "paragraph", "list",
// "code", "spacer" or "table_row".
struct ContentBlock {
    QString type;
    QString text;
    bool bold = false;
    int indent = 0;       // in steps of 20 points
    bool ordered = false; // list items that carry their own marker ("1.", "a.")

    bool operator==(const ContentBlock&) const = default;
};

} // namespace vantrel
