#pragma once

#include "support/app_fixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel::testing {

// Shows the window at its start size with tab `index` current, laid out.
inline QScrollArea* show_tab_at_start_size(AppFixture& f, int index) {
    f.root.resize(700, 600);
    f.app->tab_view->setCurrentIndex(index);
    f.root.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f.root));
    QApplication::processEvents();
    return qobject_cast<QScrollArea*>(f.app->tab_view->widget(index));
}

// The page needs no sideways scrolling and `widget` lies wholly inside the part of
// the page that shows without scrolling.
inline void expect_fully_visible(QScrollArea* page, QWidget* widget) {
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
    const QRect shown = page->viewport()->rect();
    const QRect area(widget->mapTo(page->viewport(), QPoint(0, 0)), widget->size());
    EXPECT_TRUE(shown.contains(area))
        << "viewport " << shown.width() << "x" << shown.height() << ", widget at " << area.x()
        << "," << area.y() << " " << area.width() << "x" << area.height();
}

// A status long enough to wrap onto a second line.
inline const QString TWO_LINE_STATUS =
    QStringLiteral("Error: Conversion failed: ") + QStringLiteral("word ").repeated(30);

} // namespace vantrel::testing
