#include "app/window_set.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kelo::app::WindowSet windows;
    windows.show();
    return app.exec();
}
