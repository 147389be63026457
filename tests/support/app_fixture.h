#pragma once

#include "shell/file_converter_app.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

#include <QMainWindow>

#include <memory>

namespace vantrel::testing {

// A whole application object on a hidden window, with a fake Desktop, its own
// registry file and no icon beside it.
struct AppFixture {
    TempDir tmp;
    FakeDesktop desktop;
    QMainWindow root;
    std::unique_ptr<FileConverterApp> app;

    explicit AppFixture(bool defer_hidden_tabs = false) {
        AppOptions options;
        options.program_dir = tmp.file("program");
        options.db_path = tmp.file("file_manager.db");
        options.defer_hidden_tabs = defer_hidden_tabs;
        app = std::make_unique<FileConverterApp>(root, desktop, options);
    }
};

} // namespace vantrel::testing
