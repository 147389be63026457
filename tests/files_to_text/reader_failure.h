#pragma once

#include "files_to_text/input_readers.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace vantrel::testing {

// The ReaderError message of `read()`; a test failure when it succeeds.
inline QString reader_failure(const std::function<QString()>& read) {
    try {
        ADD_FAILURE() << "no failure; got " << read().toStdString();
    } catch (const ReaderError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace vantrel::testing
