#include "app/main_window.h"

#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTitleAndSize() {
        kelo::app::TForm1 form;
        QVERIFY(form.windowTitle().startsWith(QStringLiteral("DICOM Viewer KE-LO plus Ver3.701")));
        QCOMPARE(form.width(), 865);
        QCOMPARE(form.height(), 742);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
