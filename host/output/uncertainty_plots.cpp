// Uncertainty plots. Each picture is one routine drawing on any cairo
// context; the SVG and PNG surfaces share it, as the run plots do.
#include "host/output/uncertainty_plots.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "host/core/files.h"
#include "host/core/text.h"

namespace plumehost {
namespace {

constexpr double kWidth = 800;

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double niceStep(double span, double ticks = 5) {
    const double raw = span / ticks;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

std::string tickLabel(double v) { return std::fabs(v) < 1e-12 ? std::string("0") : fmt::format("{:g}", v); }

void textAt(cairo_t* cr, const std::string& s, double x, double y, double alignX, double alignY) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
    cairo_show_text(cr, s.c_str());
}

double textWidth(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

void start(cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

void titles(cairo_t* cr, const std::string& title, const std::string& subtitle) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 16);
    textAt(cr, title, kWidth / 2, 24, 0.5, 0.5);
    cairo_set_font_size(cr, 12);
    textAt(cr, subtitle, kWidth / 2, 46, 0.5, 0.5);
}

// "simple_terrain.concentration_ug_m3" -> "simple terrain".
std::string procedureOf(const std::string& quantity) {
    std::string p = quantity.substr(0, quantity.find('.'));
    std::replace(p.begin(), p.end(), '_', ' ');
    return p;
}

std::string valueText(double v) { return fourDigits(v); }

// ---- distribution

constexpr double kHeight = 600;
constexpr double kLeft = 80, kRight = 80, kTop = 70, kBottom = 150;  // the legend goes below the axis

// The axes of a distribution plot and its histogram: the sorted values,
// their range with the value as written, bins over the samples' own
// range, and the place of a value, a count and a share on the canvas.
struct DistributionFrame {
    std::vector<double> v;  // sorted
    double xlo = 0, xhi = 0, xstep = 0;
    std::size_t bins = 0;
    double blo = 0, width = 0;
    std::vector<std::size_t> counts;
    double ystep = 0, ytop = 0;
    double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;

    double X(double x) const { return kLeft + (x - xlo) / (xhi - xlo) * pw; }
    double Y(double c) const { return kTop + ph - c / ytop * ph; }
    double F(double f) const { return kTop + ph - f * ph; }
};

DistributionFrame distributionFrame(const DistributionPlot& d) {
    DistributionFrame f;
    f.v = d.values;
    std::vector<double>& v = f.v;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    double lo = v.front(), hi = v.back();
    if (d.deterministic) lo = std::min(lo, *d.deterministic), hi = std::max(hi, *d.deterministic);
    if (!(hi > lo)) {
        const double pad = lo != 0 ? std::fabs(lo) * 0.05 : 1.0;
        lo -= pad, hi += pad;
    }
    f.xstep = niceStep(hi - lo, 6);
    f.xlo = std::floor(lo / f.xstep) * f.xstep, f.xhi = std::ceil(hi / f.xstep) * f.xstep;

    // Bins over the samples' own range, about the square root of their
    // number (10 to 40).
    f.bins = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(std::sqrt(double(n)))), 10, 40);
    f.blo = v.front();
    const double bhi = v.back() > v.front() ? v.back() : v.front() + (hi - lo) / 100;
    f.width = (bhi - f.blo) / static_cast<double>(f.bins);
    f.counts.assign(f.bins, 0);
    for (double x : v) f.counts[std::min(f.bins - 1, static_cast<std::size_t>((x - f.blo) / f.width))]++;
    const double cmax = static_cast<double>(*std::max_element(f.counts.begin(), f.counts.end()));
    f.ystep = niceStep(cmax * 1.1, 5);
    f.ytop = std::max(f.ystep, std::ceil(cmax * 1.1 / f.ystep) * f.ystep);
    return f;
}

// Grid and ticks: the x axis, counts on the left, the cumulative share on
// the right.
void drawDistributionGrid(cairo_t* cr, const DistributionFrame& f) {
    for (double x = f.xlo; x <= f.xhi + f.xstep * 1e-9; x += f.xstep) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        line(cr, f.X(x), kTop, f.X(x), kTop + f.ph);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, tickLabel(x), f.X(x), kTop + f.ph + 8, 0.5, 0);
    }
    for (double c = 0; c <= f.ytop * 1.0000001; c += f.ystep) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        line(cr, kLeft, f.Y(c), kLeft + f.pw, f.Y(c));
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, tickLabel(c), kLeft - 8, f.Y(c), 1, 0.5);
    }
    cairo_set_source_rgb(cr, 0.1, 0.45, 0.2);
    for (int k = 0; k <= 5; ++k) textAt(cr, tickLabel(k * 0.2), kLeft + f.pw + 8, f.F(k * 0.2), 0, 0.5);
}

// The histogram and the cumulative share of the samples.
void drawHistogram(cairo_t* cr, const DistributionFrame& f) {
    for (std::size_t b = 0; b < f.bins; ++b) {
        const double x0 = f.X(f.blo + f.width * static_cast<double>(b)),
                     x1 = f.X(f.blo + f.width * static_cast<double>(b + 1));
        cairo_rectangle(cr, x0, f.Y(static_cast<double>(f.counts[b])), x1 - x0,
                        f.Y(0) - f.Y(static_cast<double>(f.counts[b])));
        cairo_set_source_rgb(cr, 0.62, 0.74, 0.92);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.25, 0.4, 0.7);
        cairo_stroke(cr);
    }
    const std::size_t n = f.v.size();
    cairo_set_source_rgb(cr, 0.1, 0.45, 0.2);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, f.X(f.v.front()), f.F(0));
    for (std::size_t i = 0; i < n; ++i)
        cairo_line_to(cr, f.X(f.v[i]), f.F(static_cast<double>(i + 1) / static_cast<double>(n)));
    cairo_stroke(cr);
}

// The percentiles and the value as written, each a vertical line named in
// a legend of two columns below the axis title.
void drawDistributionMarks(cairo_t* cr, const DistributionFrame& f, const DistributionPlot& d) {
    struct Mark {
        double x;
        double r, g, b;
        bool dashed;
        std::string label;
    };
    std::vector<Mark> marks = {
        {d.p5, 0.35, 0.35, 0.35, true, "5th percentile " + valueText(d.p5)},
        {d.p95, 0.35, 0.35, 0.35, true, "95th percentile " + valueText(d.p95)},
        {d.p50, 0.1, 0.1, 0.1, true, "median " + valueText(d.p50)},
    };
    if (d.deterministic)
        marks.push_back({*d.deterministic, 0.85, 0.1, 0.1, false,
                         fmt::format("as written {} ({:.1f}th percentile)", valueText(*d.deterministic),
                                     d.deterministicPercentile)});
    const double dash[] = {6, 4};
    const double legendTop = kHeight - kBottom + 78;
    for (std::size_t i = 0; i <= marks.size(); ++i) {
        const double lx = kLeft + (i % 2 ? f.pw / 2 : 0), ly = legendTop + 20 * static_cast<double>(i / 2);
        cairo_set_font_size(cr, 12);
        if (i == marks.size()) {
            cairo_set_source_rgb(cr, 0.1, 0.45, 0.2);
            cairo_set_line_width(cr, 2);
            line(cr, lx, ly, lx + 28, ly);
            cairo_set_source_rgb(cr, 0, 0, 0);
            textAt(cr, "share of samples up to the value (right axis)", lx + 34, ly, 0, 0.5);
            break;
        }
        const Mark& m = marks[i];
        cairo_set_source_rgb(cr, m.r, m.g, m.b);
        cairo_set_line_width(cr, m.dashed ? 1.5 : 2.5);
        cairo_set_dash(cr, dash, m.dashed ? 2 : 0, 0);
        line(cr, f.X(m.x), kTop, f.X(m.x), kTop + f.ph);
        line(cr, lx, ly, lx + 28, ly);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, m.label, lx + 34, ly, 0, 0.5);
    }
}

// The frame of the axes, the axis titles and the plot's titles.
void drawDistributionTitles(cairo_t* cr, const DistributionFrame& f, const DistributionPlot& d) {
    const double pw = f.pw, ph = f.ph;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, kLeft, kTop, pw, ph);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 14);
    textAt(cr, "Maximum concentration, " + procedureOf(d.quantity) + " (" + d.unit + ")", kLeft + pw / 2,
           kTop + ph + 46, 0.5, 0.5);
    cairo_save(cr);
    cairo_translate(cr, 22, kTop + ph / 2);
    cairo_rotate(cr, -M_PI / 2);
    textAt(cr, "Samples per bin", 0, 0, 0.5, 0.5);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, kWidth - 22, kTop + ph / 2);
    cairo_rotate(cr, M_PI / 2);
    cairo_set_source_rgb(cr, 0.1, 0.45, 0.2);
    textAt(cr, "Cumulative share", 0, 0, 0.5, 0.5);
    cairo_restore(cr);
    const std::size_t n = f.v.size();
    const std::size_t refused = d.samples - n;
    titles(cr, d.title,
           fmt::format("Distribution of the {} maximum: {} samples{}", procedureOf(d.quantity), n,
                       refused ? fmt::format(" ({} refused, not shown)", refused) : std::string()));
}

void drawDistribution(cairo_t* cr, const DistributionPlot& d) {
    const DistributionFrame f = distributionFrame(d);
    start(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 12);
    drawDistributionGrid(cr, f);
    drawHistogram(cr, f);
    drawDistributionMarks(cr, f, d);
    drawDistributionTitles(cr, f, d);
}

// ---- tornado

double tornadoHeight(std::size_t bars) { return std::max(300.0, 150.0 + 34.0 * static_cast<double>(bars)); }

void drawTornado(cairo_t* cr, const TornadoPlot& t) {
    auto bars = t.bars;
    std::stable_sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
        const double x = a.second ? std::fabs(*a.second) : -1, y = b.second ? std::fabs(*b.second) : -1;
        return x > y;
    });
    const double height = tornadoHeight(bars.size());
    start(cr);
    cairo_set_font_size(cr, 13);
    double labels = 0;
    for (const auto& [name, _] : bars) labels = std::max(labels, textWidth(cr, name));
    const double left = std::clamp(labels + 24, 110.0, 360.0), right = 40, top = 70, bottom = 70;
    const double pw = kWidth - left - right, ph = height - top - bottom;
    auto X = [&](double r) { return left + (r + 1) / 2 * pw; };
    const double row = ph / static_cast<double>(bars.size());

    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 12);
    for (int k = -4; k <= 4; ++k) {
        const double r = k * 0.25;
        cairo_set_source_rgb(cr, k == 0 ? 0.3 : 0.88, k == 0 ? 0.3 : 0.88, k == 0 ? 0.3 : 0.88);
        line(cr, X(r), top, X(r), top + ph);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, tickLabel(r), X(r), top + ph + 8, 0.5, 0);
    }
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double yc = top + row * (static_cast<double>(i) + 0.5);
        const double bh = std::min(24.0, row * 0.7);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_font_size(cr, 13);
        textAt(cr, bars[i].first, left - 10, yc, 1, 0.5);
        cairo_set_font_size(cr, 12);
        if (!bars[i].second) {
            cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
            textAt(cr, "undefined", X(0) + 6, yc, 0, 0.5);
            continue;
        }
        const double r = *bars[i].second;
        if (r >= 0) cairo_set_source_rgb(cr, 0.1, 0.3, 0.75);
        else cairo_set_source_rgb(cr, 0.85, 0.45, 0.1);
        cairo_rectangle(cr, std::min(X(0), X(r)), yc - bh / 2, std::fabs(X(r) - X(0)), bh);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        const std::string label = fmt::format("{:+.2f}", r);
        // The value beyond the bar's end, or inside it when there is no
        // room left.
        const bool inside = (r >= 0 && X(r) + 50 > left + pw) || (r < 0 && X(r) - 50 < left);
        if (inside) cairo_set_source_rgb(cr, 1, 1, 1);
        textAt(cr, label, r >= 0 ? X(r) + (inside ? -6 : 6) : X(r) - (inside ? -6 : 6), yc, (r >= 0) == inside ? 1 : 0,
               0.5);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, left, top, pw, ph);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 14);
    textAt(cr, "Partial rank correlation with the maximum", left + pw / 2, height - 22, 0.5, 0.5);
    titles(cr, t.title, "Sensitivity of the " + procedureOf(t.quantity) + " maximum to each input");
}

// ---- surfaces

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

cairo_status_t drawOn(cairo_surface_t* surface, const std::function<void(cairo_t*)>& draw) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return cairo_surface_status(surface);
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface));
    draw(cr.get());
    cairo_surface_flush(surface);
    return cairo_status(cr.get());
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

[[noreturn]] void cannotDraw(const std::filesystem::path& file, cairo_status_t status) {
    throw std::runtime_error("cannot write " + file.string() + ": " + cairo_status_to_string(status));
}

// The same picture into both files, each drawn in memory first so that a
// write is whole or fails with its reason.
void writeBoth(double height, const std::function<void(cairo_t*)>& draw, const std::filesystem::path& svg,
               const std::filesystem::path& png) {
    std::string svgBytes, pngBytes;
    {
        const Surface vector(cairo_svg_surface_create_for_stream(appendTo, &svgBytes, kWidth, height));
        cairo_status_t status = drawOn(vector.get(), draw);
        cairo_surface_finish(vector.get());
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(vector.get());
        if (status != CAIRO_STATUS_SUCCESS) cannotDraw(svg, status);
    }
    const Surface image(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth), static_cast<int>(height)));
    cairo_status_t status = drawOn(image.get(), draw);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(image.get(), appendTo, &pngBytes);
    if (status != CAIRO_STATUS_SUCCESS) cannotDraw(png, status);
    writeRunFile(svg, svgBytes);
    writeRunFile(png, pngBytes);
}

}  // namespace

bool writeDistributionPlot(const DistributionPlot& plot, const std::filesystem::path& svg,
                           const std::filesystem::path& png) {
    if (plot.values.empty() ||
        std::any_of(plot.values.begin(), plot.values.end(), [](double v) { return !std::isfinite(v); }))
        return false;
    writeBoth(
        kHeight, [&plot](cairo_t* cr) { drawDistribution(cr, plot); }, svg, png);
    return true;
}

bool writeTornadoPlot(const TornadoPlot& plot, const std::filesystem::path& svg, const std::filesystem::path& png) {
    if (plot.bars.empty()) return false;
    writeBoth(
        tornadoHeight(plot.bars.size()), [&plot](cairo_t* cr) { drawTornado(cr, plot); }, svg, png);
    return true;
}

}  // namespace plumehost
