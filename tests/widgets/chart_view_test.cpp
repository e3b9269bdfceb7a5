/*
 * Qt tests for the chart helpers: niceStep picks a tick step, refitChart fits value and log axes
 * to the attached series with round limits, pinAxis holds chosen limits, and ChartView refits its
 * chart when resized. A last slot checks the grid layout of RadioGroup. Each chart slot builds a
 * QChart with series, calls refitChart after each data change, then reads the axes back, expecting
 * test::axisFaults to return an empty string.
 */
#include "widgets/chart_view_widget.h"
#include "widgets/radio_group_widget.h"
#include "../chart_checks.h"

#include <QGridLayout>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace kelo;
using namespace kelo::app;

class ChartViewTest : public QObject {
    Q_OBJECT
private slots:
    // Every expected step is 1, 2 or 5 times a power of ten, for example 2 for 0..10 and 500 for
    // −3..1200. A zero span still gets step 1.
    void stepsAreOneTwoOrFiveTimesAPowerOfTen_data() {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<double>("step");
        QTest::newRow("0..10") << 0.0 << 10.0 << 2.0;
        QTest::newRow("0..1") << 0.0 << 1.0 << 0.2;
        QTest::newRow("0..4.96") << 0.0 << 4.96 << 1.0;
        QTest::newRow("-3..1200") << -3.0 << 1200.0 << 500.0;
        QTest::newRow("0.001..0.004") << 0.001 << 0.004 << 0.001;
        QTest::newRow("empty span") << 5.0 << 5.0 << 1.0;
    }
    void stepsAreOneTwoOrFiveTimesAPowerOfTen() {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(double, step);
        // The comparison is fuzzy only to a relative 1e-12, so steps such as 0.2 and 0.001 must
        // come out close to exact.
        QCOMPARE(niceStep(lo, hi), step);
    }

    // Axes made while the chart was empty follow the data attached later;
    // limits are round, and an empty axis says nothing.
    void valueAxesCoverTheirDataWithRoundLimits() {
        QChart chart;
        chart.resize(500, 300);  // room for 5 intervals across, 6 up
        // addSeries hands the series to the chart, so it is not deleted here.
        auto* s = new QLineSeries;
        chart.addSeries(s);
        // With no data, refitChart still creates both axes but leaves their tick labels hidden.
        refitChart(&chart);
        QCOMPARE(chart.axes().size(), 2);
        for (QAbstractAxis* a : chart.axes()) QVERIFY(!tickLabelsShown(a));

        // x runs 0..9.9 and y falls from 0.93 to about 0.06. These must round out to 0..10 and
        // 0..1, with step 0.2 and one decimal in the labels.
        for (double x = 0; x <= 9.9; x += 0.1) s->append(x, 0.03 + 0.9 * std::exp(-x / 3));
        refitChart(&chart);
        QCOMPARE(test::axisFaults(&chart), QString());
        auto* bottom = qobject_cast<QValueAxis*>(chart.axes(Qt::Horizontal).front());
        auto* left = qobject_cast<QValueAxis*>(chart.axes(Qt::Vertical).front());
        QCOMPARE(bottom->min(), 0.0);
        QCOMPARE(bottom->max(), 10.0);
        QCOMPARE(left->min(), 0.0);
        QCOMPARE(left->max(), 1.0);
        QCOMPARE(left->tickInterval(), 0.2);
        QCOMPARE(left->labelFormat(), QStringLiteral("%.1f"));

        // Counts keep integer ticks however short the span.
        s->replace({QPointF(1, 3), QPointF(2, 4), QPointF(3, 3)});
        refitChart(&chart);
        QCOMPARE(test::axisFaults(&chart), QString());
        QCOMPARE(left->tickInterval(), 1.0);
        QCOMPARE(left->labelFormat(), QStringLiteral("%.0f"));

        // One point is not drawn on the frame.
        s->replace({QPointF(2, 7)});
        refitChart(&chart);
        // A single point has zero span, yet the limits must lie strictly on either side of it.
        QVERIFY(left->min() < 7 && left->max() > 7);
        QVERIFY(bottom->min() < 2 && bottom->max() > 2);

        // A series added after the axes is attached and counted.
        auto* later = new QLineSeries;
        chart.addSeries(later);
        later->append(50, -20);
        refitChart(&chart);
        QCOMPARE(test::axisFaults(&chart), QString());

        // With every series empty again, the labels must be hidden once more.
        s->clear();
        later->clear();
        refitChart(&chart);
        for (QAbstractAxis* a : chart.axes()) QVERIFY(!tickLabelsShown(a));
    }

    // A chart fitted before its view had a size is fitted again for the room
    // it gets: a small chart has fewer, so readable, labels.
    void aResizedViewRefitsItsChart() {
        auto* chart = new QChart;
        auto* s = new QLineSeries;
        chart->addSeries(s);
        // x 0..7400 rounds up to an 8000 maximum. At 745 px wide the step is 2000, and at 215 px
        // it must become 5000.
        for (int x = 0; x <= 7400; x += 100) s->append(x, x % 700);
        ChartView view(chart);
        refitChart(chart);
        // Sized after the first fit, so the view must refit when it gets its real size.
        view.resize(745, 250);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* bottom = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
        QCOMPARE(bottom->max(), 8000.0);
        QCOMPARE(bottom->tickInterval(), 2000.0);
        view.resize(215, 150);
        // QTRY retries until the resize has been processed and the refit shows.
        QTRY_COMPARE(bottom->tickInterval(), 5000.0);
        QCOMPARE(test::axisFaults(chart), QString());
    }

    void pinnedLimitsStay() {
        QChart chart;
        chart.resize(500, 300);  // room for 5 intervals across, 6 up
        auto* s = new QLineSeries;
        chart.addSeries(s);
        refitChart(&chart);
        // NaN marks a limit left free for refitChart to choose.
        const double free = std::numeric_limits<double>::quiet_NaN();
        pinAxis(chart.axes(Qt::Horizontal).front(), free, 5);
        pinAxis(chart.axes(Qt::Vertical).front(), 0, free);
        s->replace({QPointF(0, 1), QPointF(2.4, 0.6), QPointF(4.96, 0.02)});
        refitChart(&chart);
        auto* bottom = qobject_cast<QValueAxis*>(chart.axes(Qt::Horizontal).front());
        auto* left = qobject_cast<QValueAxis*>(chart.axes(Qt::Vertical).front());
        // The pinned max 5 and min 0 stay, while the free ends are rounded from the data.
        QCOMPARE(bottom->max(), 5.0);
        QCOMPARE(bottom->min(), 0.0);
        QCOMPARE(left->min(), 0.0);
        QCOMPARE(left->max(), 1.0);
    }

    // A logarithmic axis spans whole decades around the positive values, with
    // minor ticks to read a value inside a decade; non-positive values are
    // left out.
    void logAxesSpanWholeDecadesWithMinorTicks() {
        QChart chart;
        chart.resize(500, 300);  // room for 5 intervals across, 6 up
        auto* s = new QLineSeries;
        chart.addSeries(s);
        chart.addAxis(new QValueAxis, Qt::AlignBottom);
        auto* log = new QLogValueAxis;
        log->setBase(10);
        chart.addAxis(log, Qt::AlignLeft);
        s->attachAxis(chart.axes(Qt::Horizontal).front());
        s->attachAxis(log);
        // The zero at x = 2 has no logarithm and must be left out. The rest span 1.2e-6..4.5e-6,
        // inside the decade 1e-6..1e-5.
        s->replace({QPointF(0.1, 3.1e-6), QPointF(1, 1.2e-6), QPointF(2, 0), QPointF(3, 4.5e-6)});
        refitChart(&chart);
        QCOMPARE(test::axisFaults(&chart), QString());
        // A relative tolerance, since the decade limits are computed in floating point.
        QVERIFY(std::fabs(log->min() / 1e-6 - 1) < 1e-6);
        QVERIFY(std::fabs(log->max() / 1e-5 - 1) < 1e-6);
        QCOMPARE(log->minorTickCount(), 8);
    }

    void radioItemsInColumns() {
        // Four items in two columns must make a 2 × 2 grid, with the last item at row 1, column 1.
        RadioGroup g(QStringLiteral("Modality"), {"a", "b", "c", "d"}, {"A", "B", "C", "D"}, Qt::Vertical);
        g.setColumns(2);
        auto* grid = qobject_cast<QGridLayout*>(g.layout());
        QVERIFY(grid != nullptr);
        QCOMPARE(grid->columnCount(), 2);
        QCOMPARE(grid->rowCount(), 2);
        int row = -1, column = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(g.item(3)), &row, &column, &rs, &cs);
        QCOMPARE(row, 1);
        QCOMPARE(column, 1);
        g.setItemIndex(2);
        QCOMPARE(g.itemIndex(), 2);
    }
};

QTEST_MAIN(ChartViewTest)
#include "chart_view_test.moc"
