// Plot drawing. One routine draws on any cairo context; the SVG and PNG
// surfaces share it.
#include "plumehost/plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "plumehost/files.h"

namespace plumehost {
namespace {

constexpr double kWidth = kPlotWidth, kHeight = kPlotHeight;
constexpr double kLeft = 90, kRight = 30, kTop = 60, kBottom = 70;

// A tick step of 1, 2 or 5 times a power of ten giving about five ticks.
double niceStep(double span) {
    const double raw = span / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

std::string tickLabel(double v) { return v == 0 ? std::string("0") : fmt::format("{:g}", v); }

void textAt(cairo_t* cr, const std::string& s, double x, double y, double alignX, double alignY) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
    cairo_show_text(cr, s.c_str());
}

}  // namespace

void drawPlot(cairo_t* cr, const Curve& curve, const std::string& title, const PlotMarks& marks) {
    std::vector<CurvePoint> pts;
    for (const auto& p : curve.points)
        if (p.distance > 0 && std::isfinite(p.concentration)) pts.push_back(p);
    if (pts.empty()) return;
    double xlo = pts.front().distance, xhi = pts.front().distance, yhi = 0;
    for (const auto& p : pts) {
        xlo = std::min(xlo, p.distance);
        xhi = std::max(xhi, p.distance);
        yhi = std::max(yhi, p.concentration);
    }
    if (curve.maximum && curve.maximum->distance > 0) {
        xlo = std::min(xlo, curve.maximum->distance);
        xhi = std::max(xhi, curve.maximum->distance);
        yhi = std::max(yhi, curve.maximum->concentration);
    }
    for (const auto& l : marks.levels) yhi = std::max(yhi, l.value);
    const bool logX = marks.logX;
    // A logarithmic axis spans whole decades; a linear one nice steps.
    double dlo, dhi, xstep = 1;
    if (logX) {
        dlo = std::floor(std::log10(xlo)), dhi = std::max(dlo + 1, std::ceil(std::log10(xhi)));
    } else {
        xstep = niceStep(std::max(xhi - xlo, 1e-9));
        dlo = std::floor(xlo / xstep) * xstep, dhi = std::max(dlo + xstep, std::ceil(xhi / xstep) * xstep);
    }
    const double step = yhi > 0 ? niceStep(yhi * 1.05) : 0.2;
    const double ytop = yhi > 0 ? std::ceil(yhi * 1.05 / step) * step : 1.0;

    const double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;
    auto X = [&](double d) {
        return logX ? kLeft + (std::log10(d) - dlo) / (dhi - dlo) * pw : kLeft + (d - dlo) / (dhi - dlo) * pw;
    };
    // A logarithmic concentration axis spans the decades of the positive
    // values and of the levels.
    const bool logY = marks.logY;
    double ylo = 0, yhiLog = 1;
    if (logY) {
        double lo = yhi > 0 ? yhi : 1.0;
        for (const auto& p : pts)
            if (p.concentration > 0) lo = std::min(lo, p.concentration);
        for (const auto& l : marks.levels)
            if (l.value > 0) lo = std::min(lo, l.value);
        ylo = std::floor(std::log10(lo));
        yhiLog = std::max(ylo + 1, std::ceil(std::log10(yhi > 0 ? yhi : 1.0)));
    }
    auto Y = [&](double c) {
        if (!logY) return kTop + ph - c / ytop * ph;
        const double l = c > 0 ? std::log10(c) : ylo;
        return kTop + ph - (std::max(l, ylo) - ylo) / (yhiLog - ylo) * ph;
    };

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // The bands under everything else.
    for (const auto& b : marks.bands) {
        const double from = std::max(b.from, logX ? std::pow(10.0, dlo) : dlo);
        const double to = std::min(b.to, logX ? std::pow(10.0, dhi) : dhi);
        if (!(to > from)) continue;
        // Translucent, so that nested bands show as deeper shades.
        cairo_set_source_rgba(cr, 1.0, 0.6, 0.1, 0.18);
        cairo_rectangle(cr, X(from), kTop, X(to) - X(from), kHeight - kTop - kBottom);
        cairo_fill(cr);
    }

    // Grid: decades and their 2..9 subdivisions on the distance axis.
    cairo_set_line_width(cr, 1);
    for (double d = dlo; logX && d < dhi; ++d) {
        for (int m = 2; m <= 9; ++m) {
            const double x = X(m * std::pow(10.0, d));
            cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
            cairo_move_to(cr, x, kTop);
            cairo_line_to(cr, x, kTop + ph);
            cairo_stroke(cr);
        }
    }
    cairo_set_font_size(cr, 12);
    for (double d = dlo; d <= dhi + xstep * 1e-6; d += logX ? 1.0 : xstep) {
        const double x = X(logX ? std::pow(10.0, d) : d);
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
        cairo_move_to(cr, x, kTop);
        cairo_line_to(cr, x, kTop + ph);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, tickLabel(logX ? std::pow(10.0, d) : std::round(d / xstep) * xstep), x, kTop + ph + 8, 0.5, 0);
    }
    // Large or small concentrations are labelled in a power of ten that the
    // axis title names, so that every tick reads alike.
    const int power = !logY && (ytop >= 1e5 || ytop < 1e-2) ? static_cast<int>(std::floor(std::log10(ytop))) : 0;
    const double scale = std::pow(10.0, power);
    for (double e = ylo; logY && e <= yhiLog; ++e) {
        for (int m = 2; m <= 9 && e < yhiLog; ++m) {
            cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
            cairo_move_to(cr, kLeft, Y(m * std::pow(10.0, e)));
            cairo_line_to(cr, kLeft + pw, Y(m * std::pow(10.0, e)));
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
        cairo_move_to(cr, kLeft, Y(std::pow(10.0, e)));
        cairo_line_to(cr, kLeft + pw, Y(std::pow(10.0, e)));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, tickLabel(std::pow(10.0, e)), kLeft - 8, Y(std::pow(10.0, e)), 1, 0.5);
    }
    for (int k = 0; !logY && k * step <= ytop * 1.0000001; ++k) {
        const double c = k * step;
        const double y = Y(c);
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
        cairo_move_to(cr, kLeft, y);
        cairo_line_to(cr, kLeft + pw, y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, tickLabel(c / scale), kLeft - 8, y, 1, 0.5);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, kLeft, kTop, pw, ph);
    cairo_stroke(cr);

    // Labels and title.
    cairo_set_font_size(cr, 14);
    textAt(cr, marks.xLabel, kLeft + pw / 2, kHeight - 22, 0.5, 0.5);
    cairo_save(cr);
    cairo_translate(cr, 22, kTop + ph / 2);
    cairo_rotate(cr, -M_PI / 2);
    const std::string unit = power == 0 ? std::string("\xC2\xB5g/m\xC2\xB3")
                                        : fmt::format("10^{} \xC2\xB5g/m\xC2\xB3", power);
    textAt(cr, "Concentration (" + unit + ")", 0, 0, 0.5, 0.5);
    cairo_restore(cr);
    cairo_set_font_size(cr, 16);
    textAt(cr, title, kWidth / 2, 28, 0.5, 0.5);

    // The curve and its points.
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.75);
    cairo_set_line_width(cr, 2);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 0) cairo_move_to(cr, X(pts[i].distance), Y(pts[i].concentration));
        else cairo_line_to(cr, X(pts[i].distance), Y(pts[i].concentration));
    }
    cairo_stroke(cr);
    for (const auto& p : pts) {
        cairo_arc(cr, X(p.distance), Y(p.concentration), 2.5, 0, 2 * M_PI);
        cairo_fill(cr);
    }

    // Levels and answers: dashed lines with their labels.
    const double dash[] = {6.0, 4.0};
    cairo_set_font_size(cr, 12);
    for (const auto& l : marks.levels) {
        const double y = Y(l.value);
        cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
        cairo_set_line_width(cr, 1.5);
        cairo_set_dash(cr, dash, 2, 0);
        cairo_move_to(cr, kLeft, y);
        cairo_line_to(cr, kLeft + pw, y);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        textAt(cr, l.label, kLeft + pw - 6, y - 4, 1, 1);
    }
    for (const auto& v : marks.verticals) {
        if (v.value < (logX ? std::pow(10.0, dlo) : dlo) || v.value > (logX ? std::pow(10.0, dhi) : dhi)) continue;
        const double x = X(v.value);
        cairo_set_source_rgb(cr, 0.1, 0.55, 0.2);
        cairo_set_line_width(cr, 1.5);
        cairo_set_dash(cr, dash, 2, 0);
        cairo_move_to(cr, x, kTop);
        cairo_line_to(cr, x, kTop + ph);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        const bool leftSide = x > kLeft + pw * 0.6;
        textAt(cr, v.label, leftSide ? x - 6 : x + 6, kTop + 14, leftSide ? 1 : 0, 0.5);
    }
    for (std::size_t i = 0; i < marks.bands.size(); ++i) {
        const auto& b = marks.bands[i];
        if (b.label.empty()) continue;
        cairo_set_source_rgb(cr, 0.6, 0.35, 0.0);
        const double from = std::max(b.from, logX ? std::pow(10.0, dlo) : dlo);
        textAt(cr, b.label, X(from) + 6, kTop + ph - 10 - 16.0 * static_cast<double>(i), 0, 0.5);
    }

    // The maximum: a red ring and its value (a fresh path: the labels
    // above leave a current point).
    cairo_new_path(cr);
    if (curve.maximum && curve.maximum->distance > 0) {
        const double x = X(curve.maximum->distance), y = Y(curve.maximum->concentration);
        cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
        cairo_set_line_width(cr, 2);
        cairo_arc(cr, x, y, 6, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_font_size(cr, 12);
        const std::string label = fmt::format("{}: {:.4g} \xC2\xB5g/m\xC2\xB3 at {:.4g} m", curve.maximumLabel,
                                              curve.maximum->concentration, curve.maximum->distance);
        const bool leftSide = x > kLeft + pw * 0.6;
        textAt(cr, label, leftSide ? x - 10 : x + 10, std::max(y - 12, kTop + 10), leftSide ? 1 : 0, 0.5);
    }
}

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Draws the plot on the surface; false when the surface or the drawing
// failed.
bool drawOn(cairo_surface_t* surface, const Curve& curve, const std::string& title, const PlotMarks& marks) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface));
    drawPlot(cr.get(), curve, title, marks);
    cairo_surface_flush(surface);
    return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendTo(void* out, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// cairo must drop its cached fonts before fontconfig is shut down, because those caches hold
// fontconfig objects. No cairo surface or context may still be in use when this is called.
void releasePlotResources() {
    cairo_debug_reset_static_data();
    FcFini();
}

bool writePlots(const Curve& curve, const std::string& title, const std::filesystem::path& svg,
                const std::filesystem::path& png, const PlotMarks& marks) {
    if (std::none_of(curve.points.begin(), curve.points.end(), [](const CurvePoint& p) { return p.distance > 0; }))
        return false;
    std::string text;
    {
        // The SVG text is complete once its surface is destroyed.
        const Surface vector(cairo_svg_surface_create_for_stream(appendTo, &text, kWidth, kHeight));
        if (!drawOn(vector.get(), curve, title, marks)) return false;
    }
    // cairo names the drawing after a count of the surfaces the process
    // has made ("surface93" in a sweep's later rows, or in another thread's
    // turn); the plot is the same drawing in any process, so it is always
    // "surface1", as in a program's first plot.
    const std::string id = "<g id=\"surface";
    if (const auto at = text.find(id); at != std::string::npos) {
        const auto digits = at + id.size();
        const auto end = text.find('"', digits);
        if (end != std::string::npos) text.replace(digits, end - digits, "1");
    }
    try {
        writeFile(svg, text);
    } catch (const std::exception&) {
        return false;
    }
    const Surface image(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth), static_cast<int>(kHeight)));
    return drawOn(image.get(), curve, title, marks) &&
           cairo_surface_write_to_png(image.get(), png.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::string plotPng(const Curve& curve, const std::string& title, const PlotMarks& marks) {
    if (std::none_of(curve.points.begin(), curve.points.end(), [](const CurvePoint& p) { return p.distance > 0; }))
        return {};
    const Surface image(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth), static_cast<int>(kHeight)));
    if (!drawOn(image.get(), curve, title, marks)) return {};
    std::string out;
    auto sink = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(image.get(), sink, &out) != CAIRO_STATUS_SUCCESS) return {};
    return out;
}

}  // namespace plumehost
