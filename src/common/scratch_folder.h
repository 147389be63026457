#pragma once

#include <QString>

namespace vantrel {

// A private folder (mode 0700) for one task's scratch files, named `{base}/{prefix}`
// and six random characters, and removed with everything in it when the object goes.
// It stays locked while it lives, so that the first scratch folder a later run makes
// with the same prefix removes those left behind by runs that were killed.
class ScratchFolder {
public:
    ScratchFolder(const QString& base, const QString& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool isValid() const { return lock_ >= 0; }
    // Without a trailing '/'.
    const QString& path() const { return path_; }
    const QString& errorString() const { return error_; }

private:
    QString path_;
    QString error_;
    int lock_ = -1;
};

} // namespace vantrel
