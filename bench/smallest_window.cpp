// The floor of the start-up benchmark: the smallest widget window (one label at the
// main window's size) to the end of its first paint, reported by the window program's
// own probe. It loads the toolkit and nothing else of ours.
#include "app/first_paint_probe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QElapsedTimer since_start;
    since_start.start();
    QApplication app(argc, argv);
    vantrel::FirstPaintProbe probe(since_start);
    app.installEventFilter(&probe);
    QLabel label(QStringLiteral("Vantrel File Manager"));
    label.resize(700, 600);
    label.show();
    return app.exec();
}
