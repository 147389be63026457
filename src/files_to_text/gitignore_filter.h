#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

namespace vantrel {

// The rules could not be set up or applied; the text says why.
class GitignoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Answers, for the entries below one folder, whether git would leave them out:
// the .gitignore files at every level and, when the folder lies in a work tree,
// that repository's info/exclude and the user's core.excludesFile. `.git` entries
// are always left out. The rules are evaluated by libgit2 in scratch repositories
// in the temporary folder; nothing is written inside the user's folder.
//
// Callers walk top-down and stop at a folder that is left out: git ignores
// everything inside it, whatever the rules say about its contents.
class GitignoreFilter {
public:
    // Throws GitignoreError when the scratch repositories cannot be made.
    explicit GitignoreFilter(const QString& folder);
    ~GitignoreFilter();
    GitignoreFilter(const GitignoreFilter&) = delete;
    GitignoreFilter& operator=(const GitignoreFilter&) = delete;

    // `path` is a full path below the folder (as the caller spells the folder);
    // `is_folder` is true only for a real folder, not a link to one, as git sees it.
    // Throws GitignoreError when libgit2 fails.
    bool left_out(const QString& path, bool is_folder);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel
