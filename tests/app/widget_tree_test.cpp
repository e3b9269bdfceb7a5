#include "app/window_set.h"
#include "widget_tree.h"
#include "widgets/scripted_dialogs.h"

#include <QFile>
#include <QtTest>

using namespace kelo::app;

// Every window's controls as designed (name, class, caption, place, default
// text), compared byte for byte with a committed dump. After a deliberate
// change to a window's design, regenerate with KELO_UPDATE_GOLDEN=1 and
// review the difference.
class WidgetTreeTest : public QObject {
    Q_OBJECT
private slots:
    void everyWindowMatchesItsGoldenDump();
};

void WidgetTreeTest::everyWindowMatchesItsGoldenDump() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    const bool update = qEnvironmentVariableIsSet("KELO_UPDATE_GOLDEN");
    for (const QWidget* w : set.windows()) {
        const QString name = QString::fromLatin1(w->metaObject()->className()).section(QStringLiteral("::"), -1);
        const QString path = QStringLiteral(KELO_TEST_DATA_DIR "/widget_trees/") + name + QStringLiteral(".txt");
        const QByteArray dump = QByteArray::fromStdString(testing::widgetTree(*w));
        QFile file(path);
        if (update) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(dump);
            continue;
        }
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray golden = file.readAll();
        if (dump != golden) {
            // The first line that differs, for the failure message.
            const QList<QByteArray> a = dump.split('\n'), b = golden.split('\n');
            int i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
            QFAIL(qPrintable(QStringLiteral("%1 line %2: got \"%3\", golden \"%4\"")
                                 .arg(name)
                                 .arg(i + 1)
                                 .arg(QString::fromUtf8(a.value(i)), QString::fromUtf8(b.value(i)))));
        }
    }
}

QTEST_MAIN(WidgetTreeTest)
#include "widget_tree_test.moc"
