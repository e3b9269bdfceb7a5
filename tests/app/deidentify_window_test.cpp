// "De-identify" in the main window, driven through its button, its options
// dialog and scripted file dialogs on the offscreen platform. Each test has
// its own folder, and XDG_DATA_HOME points into it, so the installation's
// secret is made there and never in the user's own data folder.
#include "app/deidentify_dialog.h"
#include "app/main_window.h"
#include "app/window_set.h"
#include "util/file_io.h"
#include "viewer/dicom/deidentify.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/window_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace kelo::app;
namespace dicom = kelo::dicom;

namespace {

using Bytes = std::vector<std::uint8_t>;

QString fixture(const char* name) {
    return QStringLiteral(KELO_TEST_DATA_DIR "/dicom/") + QString::fromLatin1(name);
}

Bytes readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = file.readAll();
    return Bytes(b.begin(), b.end());
}

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
}

// Also records the name each save dialog proposed.
class RecordingDialogs : public ScriptedDialogs {
public:
    QStringList suggested;
    QString saveFileName(const QString& caption, const QString& suggestedName, const QString& filter) override {
        suggested << suggestedName;
        return ScriptedDialogs::saveFileName(caption, suggestedName, filter);
    }
};

using SetOptions = std::function<void(DeidentifyDialog&)>;

// Answers the options dialog the next click opens, from inside its own
// event loop: `set` changes its controls, then OK (or Cancel) is clicked.
// Counts the dialogs it saw in `seen`. Bound to `window`: a click that
// opened no dialog leaves no answer behind for a later test.
void answerOptions(QObject* window, int& seen, const SetOptions& set, bool accept = true) {
    QTimer::singleShot(0, window, [&seen, set, accept] {
        DeidentifyDialog* d = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<DeidentifyDialog*>(w); candidate && candidate->isVisible()) d = candidate;
        if (!d) return;  // the test then fails on `seen`
        ++seen;
        set(*d);
        QTest::mouseClick(accept ? d->ButtonOK : d->ButtonCancel, Qt::LeftButton);
    });
}

void noChanges(DeidentifyDialog&) {}

// The summary window's text; empty when none is showing.
QString shownSummary(const TForm1& f) {
    const auto* s = f.findChild<DeidentifySummary*>();
    return s && s->isVisible() ? s->MemoSummary->toPlainText() : QString();
}

}  // namespace

class DeidentifyWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writesWhatTheCoreMakesOfTheLoadedBytes_data();
    void writesWhatTheCoreMakesOfTheLoadedBytes();
    void cancelWritesNothing();
    void refusalsShowTheirMessageAndWriteNothing();
    void burnedInAnnotationIsWarnedBeforeTheName();
    void secretIsMadeOwnerOnlyOnceAndReused();

private:
    // Copies `name` into the test's folder as `as` and loads it as "DICOM".
    void load(TForm1& f, RecordingDialogs& dialogs, const char* name, const QString& as = QStringLiteral("patient.dcm"));
    QString secretPath() const { return dir_->filePath(QStringLiteral("xdg/kelo/deidentify.key")); }
    QStringList outputs() const;

    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray oldXdg_;
    bool hadXdg_ = false;
};

void DeidentifyWindowTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    hadXdg_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    oldXdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("xdg"))));
}

void DeidentifyWindowTest::cleanup() {
    if (hadXdg_)
        qputenv("XDG_DATA_HOME", oldXdg_);
    else
        qunsetenv("XDG_DATA_HOME");
    dir_.reset();
}

void DeidentifyWindowTest::load(TForm1& f, RecordingDialogs& dialogs, const char* name, const QString& as) {
    const QString source = dir_->filePath(as);
    QVERIFY(QFile::copy(fixture(name), source));
    f.RadioGroupMode->setItemIndex(1);
    dialogs.answers = {source, std::nullopt, std::nullopt, std::nullopt};
    f.BitBtn2Click();
    dialogs.answers.clear();
    dialogs.messages.clear();
    dialogs.prompts.clear();
}

// The files in the test's folder other than the loaded ones.
QStringList DeidentifyWindowTest::outputs() const {
    QStringList out = QDir(dir_->path()).entryList(QDir::Files);
    out.removeAll(QStringLiteral("patient.dcm"));
    out.removeAll(QStringLiteral("truncated.dcm"));
    return out;
}

// The file written is the core's de-identification of the loaded file's
// own bytes under the options ticked and the installation's secret, and the
// summary shown is the core's. Rows whose options change the result prove
// each box reaches the core.
void DeidentifyWindowTest::writesWhatTheCoreMakesOfTheLoadedBytes_data() {
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("uids");
    QTest::addColumn<bool>("clean");
    QTest::addColumn<bool>("keepPrivate");
    QTest::newRow("defaults") << false << 0 << false << false << false << false;
    QTest::newRow("dates shifted -30, device kept") << true << -30 << true << false << false << false;
    QTest::newRow("uids, descriptors, private") << false << 0 << false << true << true << true;
    // The days count only with their box ticked.
    QTest::newRow("days without their box") << false << 400 << false << false << false << false;
}

void DeidentifyWindowTest::writesWhatTheCoreMakesOfTheLoadedBytes() {
    QFETCH(bool, shift);
    QFETCH(int, days);
    QFETCH(bool, device);
    QFETCH(bool, uids);
    QFETCH(bool, clean);
    QFETCH(bool, keepPrivate);
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    load(f, dialogs, "deid_explicit_le.dcm");
    const Bytes original = readBytes(dir_->filePath("patient.dcm"));
    QVERIFY(f.store().fileBytes() == original);

    int seen = 0;
    answerOptions(&f, seen, [&](DeidentifyDialog& d) {
        // Every option starts off, the days at 0 and disabled.
        QVERIFY(!d.CheckBoxShiftDates->isChecked() && !d.CheckBoxKeepDevice->isChecked() &&
                !d.CheckBoxKeepUids->isChecked() && !d.CheckBoxCleanDescriptors->isChecked() &&
                !d.CheckBoxKeepPrivate->isChecked());
        QCOMPARE(d.SpinEditShiftDays->value(), 0);
        QVERIFY(!d.SpinEditShiftDays->isEnabled());
        if (shift) QTest::mouseClick(d.CheckBoxShiftDates, Qt::LeftButton);
        QCOMPARE(d.SpinEditShiftDays->isEnabled(), shift);
        d.SpinEditShiftDays->setValue(days);
        d.CheckBoxKeepDevice->setChecked(device);
        d.CheckBoxKeepUids->setChecked(uids);
        d.CheckBoxCleanDescriptors->setChecked(clean);
        d.CheckBoxKeepPrivate->setChecked(keepPrivate);
    });
    const QString out = dir_->filePath("copy.dcm");
    dialogs.answers = {out};
    QTest::mouseClick(f.ButtonDeidentify, Qt::LeftButton);
    QCOMPARE(seen, 1);
    QCOMPARE(dialogs.suggested, QStringList{dir_->filePath("patient_deid.dcm")});

    dicom::DeidentifyOptions expected;
    expected.shiftDates = shift;
    expected.dateShiftDays = shift ? days : 0;
    expected.keepDevice = device;
    expected.keepUids = uids;
    expected.cleanDescriptors = clean;
    expected.keepPrivate = keepPrivate;
    QVERIFY(QFile::exists(secretPath()));
    const Bytes secret = kelo::readFileBytes(secretPath().toStdString());
    const dicom::Dictionary dictionary;
    const dicom::DeidentifyResult want = dicom::deidentifyDicom(original, dictionary, expected, secret);
    const Bytes written = readBytes(out);
    QVERIFY(!written.empty());
    QVERIFY(written == want.bytes);
    QVERIFY(dialogs.messages.isEmpty());
    const QString summary = shownSummary(f);
    QCOMPARE(summary, QString::fromLatin1(kDeidSaved) + out + "\n\n" + lfText(dicom::formatDeidSummary(want)));
    QVERIFY(summary.contains(QStringLiteral("(0010,0010)\tPatient's Name\t")));

    const bool changed = shift || device || uids || clean || keepPrivate;
    const Bytes basic = dicom::deidentifyDicom(original, dictionary, {}, secret).bytes;
    QCOMPARE(written != basic, changed);

    // The loaded image and its name stay as they were.
    QVERIFY(f.store().fileBytes() == original);
    QCOMPARE(f.store().filePath, dir_->filePath("patient.dcm").toStdString());
}

void DeidentifyWindowTest::cancelWritesNothing() {
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    load(f, dialogs, "deid_explicit_le.dcm");

    // Cancel on the options: no name asked, no file, not even the secret.
    int seen = 0;
    answerOptions(&f, seen, noChanges, false);
    dialogs.answers = {dir_->filePath("copy.dcm")};
    QTest::mouseClick(f.ButtonDeidentify, Qt::LeftButton);
    QCOMPARE(seen, 1);
    QVERIFY(dialogs.suggested.isEmpty());
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(outputs().isEmpty());
    QVERIFY(!QFile::exists(secretPath()));
    QVERIFY(shownSummary(f).isEmpty());

    // Cancel on the name: nothing written.
    answerOptions(&f, seen, noChanges);
    dialogs.answers = {std::nullopt};
    QTest::mouseClick(f.ButtonDeidentify, Qt::LeftButton);
    QCOMPARE(seen, 2);
    QCOMPARE(dialogs.suggested.size(), 1);
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(outputs().isEmpty());
    QVERIFY(shownSummary(f).isEmpty());
}

void DeidentifyWindowTest::refusalsShowTheirMessageAndWriteNothing() {
    const QString out = dir_->filePath("copy.dcm");
    {
        // Nothing loaded: the message, and no dialog at all.
        RecordingDialogs dialogs;
        WindowSet set(dialogs);
        dialogs.answers = {out};
        set.form1().ButtonDeidentifyClick();
        QCOMPARE(dialogs.messages, QStringList{QString::fromLatin1(kDeidNothingLoaded)});
        QVERIFY(dialogs.suggested.isEmpty());
        QVERIFY(!QFile::exists(out));
    }
    {
        // A file the de-identifier cannot walk to its end (the viewer shows
        // what it could read): the core's message, before any name is asked.
        RecordingDialogs dialogs;
        WindowSet set(dialogs);
        TForm1& f = set.form1();
        load(f, dialogs, "deid_truncated.dcm", QStringLiteral("truncated.dcm"));
        QVERIFY(!f.store().fileBytes().empty());
        QString why;
        try {
            dicom::deidentifyDicom(f.store().fileBytes(), dicom::Dictionary(), {}, Bytes(32, 7));
        } catch (const kelo::UserError& e) {
            why = QString::fromStdString(e.what());
        }
        QVERIFY(!why.isEmpty());
        int seen = 0;
        answerOptions(&f, seen, noChanges);
        dialogs.answers = {out};
        QTest::mouseClick(f.ButtonDeidentify, Qt::LeftButton);
        QCOMPARE(seen, 1);
        QCOMPARE(dialogs.messages, QStringList{why});
        QVERIFY(dialogs.suggested.isEmpty());
        QVERIFY(!QFile::exists(out));
        QVERIFY(shownSummary(f).isEmpty());
    }
    {
        // The loaded file itself as the output: refused, the original intact.
        RecordingDialogs dialogs;
        WindowSet set(dialogs);
        TForm1& f = set.form1();
        load(f, dialogs, "deid_explicit_le.dcm");
        const QString loaded = dir_->filePath("patient.dcm");
        const Bytes original = readBytes(loaded);
        int seen = 0;
        answerOptions(&f, seen, noChanges);
        dialogs.answers = {dir_->path() + QStringLiteral("/./patient.dcm")};
        QTest::mouseClick(f.ButtonDeidentify, Qt::LeftButton);
        QCOMPARE(seen, 1);
        QCOMPARE(dialogs.messages, QStringList{QString::fromLatin1(kDeidWouldReplaceInput)});
        QVERIFY(readBytes(loaded) == original);
    }
}

void DeidentifyWindowTest::burnedInAnnotationIsWarnedBeforeTheName() {
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    load(f, dialogs, "explicit_le.dcm");  // no Burned In Annotation "NO"
    int seen = 0;
    answerOptions(&f, seen, noChanges);
    const QString out = dir_->filePath("copy.dcm");
    dialogs.answers = {out};
    QTest::mouseClick(f.ButtonDeidentify, Qt::LeftButton);
    QCOMPARE(seen, 1);
    QCOMPARE(dialogs.messages, QStringList{QString::fromLatin1(dicom::kBurnedInWarning)});
    QVERIFY(shownSummary(f).startsWith(QString::fromLatin1(kDeidSaved) + out));
    QVERIFY(shownSummary(f).contains(QString::fromLatin1(dicom::kBurnedInWarning)));
    QVERIFY(QFile::exists(out));
}

void DeidentifyWindowTest::secretIsMadeOwnerOnlyOnceAndReused() {
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    load(f, dialogs, "deid_explicit_le.dcm");
    const auto run = [&](const QString& out) {
        int seen = 0;
        answerOptions(&f, seen, noChanges);
        dialogs.answers = {out};
        QTest::mouseClick(f.ButtonDeidentify, Qt::LeftButton);
        QCOMPARE(seen, 1);
    };
    run(dir_->filePath("one.dcm"));
    QCOMPARE(modeOf(secretPath()), 0600);
    QCOMPARE(modeOf(dir_->filePath("xdg/kelo")), 0700);
    const Bytes secret = readBytes(secretPath());
    QCOMPARE(secret.size(), dicom::kSecretSize);

    // Reused: the same UIDs again, so the two copies are the same bytes.
    run(dir_->filePath("two.dcm"));
    QVERIFY(readBytes(secretPath()) == secret);
    QVERIFY(readBytes(dir_->filePath("two.dcm")) == readBytes(dir_->filePath("one.dcm")));
    QCOMPARE(f.findChildren<DeidentifySummary*>().size(), 1);  // one summary window, shown again
    QVERIFY(shownSummary(f).contains(dir_->filePath("two.dcm")));

    // Another installation's secret gives other UIDs.
    QFile key(secretPath());
    QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write(QByteArray(32, 'k'));
    key.close();
    run(dir_->filePath("three.dcm"));
    QVERIFY(readBytes(dir_->filePath("three.dcm")) != readBytes(dir_->filePath("one.dcm")));
}

QTEST_MAIN(DeidentifyWindowTest)
#include "deidentify_window_test.moc"
