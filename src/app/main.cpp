#include "app/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KE-LOv3.701XE"));
    kelo::app::TForm1 form1;
    form1.show();
    return app.exec();
}
