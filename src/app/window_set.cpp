#include "app/window_set.h"

#include "app/about_window.h"
#include "widgets/dialogs.h"
#include "app/graph_window.h"
#include "app/main_window.h"
#include "chart_mtf/chart_mtf.h"
#include "mtf_psf/lsf_mtf.h"
#include "chart_mtf/chart_mtf_window.h"
#include "drc/drc_window.h"
#include "edge_mtf/edge_mtf_window.h"
#include "mtf_psf/mtf_psf_window.h"
#include "nps1d/nps1d_window.h"
#include "nps2d/nps2d_window.h"
#include "util/error.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

namespace kelo::app {

WindowSet::WindowSet() : ownDialogs_(std::make_unique<QtDialogs>(nullptr)), dialogs_(ownDialogs_.get()) {
    create();
}

WindowSet::WindowSet(Dialogs& dialogs) : dialogs_(&dialogs) {
    create();
}

// Members are destroyed in reverse order of declaration: the main window last.
WindowSet::~WindowSet() = default;

void WindowSet::create() {
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(QStringLiteral(KELO_VERSION_TEXT));

    form1_ = std::make_unique<TForm1>(*dialogs_);
    order_ << form1_.get();
    form2_ = std::make_unique<TForm2>();
    order_ << form2_.get();
    form3_ = std::make_unique<TForm3>();
    order_ << form3_.get();
    form4_ = std::make_unique<TForm4>(form1_->graphData());
    order_ << form4_.get();
    form5_ = std::make_unique<TForm5>();
    order_ << form5_.get();
    form8_ = std::make_unique<TForm8>();
    order_ << form8_.get();
    form9_ = std::make_unique<TForm9>();
    order_ << form9_.get();
    form11_ = std::make_unique<TForm11>();
    order_ << form11_.get();
    form9_->setCredits(form11_.get());  // its title opens the credits box
    form10_ = std::make_unique<TForm10>();
    order_ << form10_.get();
    form12_ = std::make_unique<TForm12>();
    order_ << form12_.get();
    form13_ = std::make_unique<TForm13>();
    order_ << form13_.get();
    form13_->setMeasuredMtfs(&measuredMtfs_);
    // The slit and bar-chart MTFs the edge window overlays, read from those
    // windows' results when it draws.
    measuredMtfs_.setSource(MtfMethod::Slit, [this]() -> std::optional<MeasuredMtf> {
        const mtf_psf::MtfPsfState& s = form2_->state();
        if (s.transformSize <= 0 || s.mtf.empty() || !(s.samplingPitch > 0)) return std::nullopt;
        try {
            const mtf_psf::Plot plot = mtf_psf::mtfPlot(s, s.transformSize, s.samplingPitch);
            if (plot.x.empty()) return std::nullopt;
            return MeasuredMtf{s.samplingPitch, plot.x, plot.y};
        } catch (const UserError&) {
            return std::nullopt;
        }
    });
    measuredMtfs_.setSource(MtfMethod::BarChart, [this]() -> std::optional<MeasuredMtf> {
        const chart_mtf::ChartMeasurement& m = form9_->measurement();
        MeasuredMtf out{m.pixelPitchUm / 1000, {0.0}, {1.0}};
        // The groups measured (the table's frequencies are set, a group's
        // value stays 0 where it could not be measured).
        for (const chart_mtf::MtfRecord& r : m.mtfTable)
            if (r.frequency > 0 && r.value > 0) {
                out.frequency.push_back(r.frequency);
                out.mtf.push_back(r.value);
            }
        if (out.frequency.size() < 2) return std::nullopt;  // not measured yet
        return out;
    });

    // Only the main window decides when the program ends.
    for (QWidget* w : order_) w->setAttribute(Qt::WA_QuitOnClose, w == form1_.get());

    TForm1::Peers peers;
    peers.form4 = form4_.get();
    peers.form5 = form5_.get();
    form1_->setPeers(peers);

    // The measurement launchers: one line per window, each over the port.
    TForm1& f = *form1_;
    const auto launcher = [&f](QPushButton* button, auto&& launch) {
        QObject::connect(button, &QPushButton::clicked, &f, launch);
    };
    launcher(f.ButtonToTable, [this] { form2_->launch(mainPort()); });  // "MTF (PSF)"
    launcher(f.ButtonCalWS, [this] { form3_->launch(mainPort()); });    // "NPS 1D"
    launcher(f.Button3, [this] { form9_->launch(mainPort()); });        // "MTF Chart Method (DR,CR)"
    launcher(f.Button1, [this] { form10_->launch(mainPort()); });       // "NPS 2D 256 or 768"
    launcher(f.DRC, [this] { form12_->DRCClick(mainPort()); });         // "DRC"
    launcher(f.ButtonEdgeMtf, [this] { form13_->launch(mainPort()); }); // "Edge MTF"

    QObject::connect(form1_.get(), &TForm1::closed, form1_.get(), [this] { closeOthers(); });
    // Every load refreshes the field of view the NPS 1D window divides by
    // the width.
    QObject::connect(form1_.get(), &TForm1::loaded, form1_.get(), [this] {
        form3_->fieldOfViewLoaded(QString::fromStdString(form1_->measurementBoxes().npsEditFOV));
    });
}

MainPort WindowSet::mainPort() {
    TForm1& f = *form1_;
    MainPort p;
    p.store = &f.store();
    p.view = &f.view();
    p.dialogs = &f.dialogs();
    p.readBoxes = [&f] { return f.readBoxes(); };
    p.writeBoxes = [&f](ViewerBoxes& b) { f.writeBoxes(b); };
    p.readViewState = [&f] { f.ReadViewState(); };
    p.autoWindow = [&f] { f.ButtonAutoWLClick(); };
    p.showMain = [&f] {
        f.show();
        f.raise();
        f.activateWindow();
    };
    p.setClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    // The pitch a launcher took shows in the MTF (PSF) window's boxes too.
    p.pixelSizeAnswered = [this](const QString& pitch, const std::optional<QString>& fov) {
        form2_->pixelSizeAnswered(pitch, fov);
    };
    return p;
}

void WindowSet::show() {
    form1_->show();
}

void WindowSet::closeOthers() {
    for (QWidget* w : order_) {
        if (w != form1_.get()) w->close();
    }
}

}  // namespace kelo::app
