#include "app/main_window.h"
#include "app/window_set.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kelo::app::WindowSet windows;
    windows.show();
    // A file named on the command line arrives as if dropped on the window,
    // once the event loop runs so that its questions can be answered.
    const QStringList files = QApplication::arguments().mid(1);
    if (!files.isEmpty())
        QTimer::singleShot(0, &windows.form1(), [&windows, files] { windows.form1().FormDropFiles(files); });
    return app.exec();
}
