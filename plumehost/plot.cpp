// Plot drawing. One routine draws on any cairo context; the SVG and PNG
// surfaces share it.
#include "plumehost/plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

namespace plumehost {
namespace {

constexpr double kWidth = 800, kHeight = 520;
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

void draw(cairo_t* cr, const Curve& curve, const std::string& title) {
    std::vector<CurvePoint> pts;
    for (const auto& p : curve.points)
        if (p.distance > 0 && std::isfinite(p.concentration)) pts.push_back(p);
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
    const double dlo = std::floor(std::log10(xlo)), dhi = std::max(dlo + 1, std::ceil(std::log10(xhi)));
    const double step = yhi > 0 ? niceStep(yhi * 1.05) : 0.2;
    const double ytop = yhi > 0 ? std::ceil(yhi * 1.05 / step) * step : 1.0;

    const double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;
    auto X = [&](double d) { return kLeft + (std::log10(d) - dlo) / (dhi - dlo) * pw; };
    auto Y = [&](double c) { return kTop + ph - c / ytop * ph; };

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Grid: decades and their 2..9 subdivisions on the distance axis.
    cairo_set_line_width(cr, 1);
    for (double d = dlo; d < dhi; ++d) {
        for (int m = 2; m <= 9; ++m) {
            const double x = X(m * std::pow(10.0, d));
            cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
            cairo_move_to(cr, x, kTop);
            cairo_line_to(cr, x, kTop + ph);
            cairo_stroke(cr);
        }
    }
    cairo_set_font_size(cr, 12);
    for (double d = dlo; d <= dhi; ++d) {
        const double x = X(std::pow(10.0, d));
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
        cairo_move_to(cr, x, kTop);
        cairo_line_to(cr, x, kTop + ph);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, tickLabel(std::pow(10.0, d)), x, kTop + ph + 8, 0.5, 0);
    }
    // Large or small concentrations are labelled in a power of ten that the
    // axis title names, so that every tick reads alike.
    const int power = ytop >= 1e5 || ytop < 1e-2 ? static_cast<int>(std::floor(std::log10(ytop))) : 0;
    const double scale = std::pow(10.0, power);
    for (int k = 0; k * step <= ytop * 1.0000001; ++k) {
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
    textAt(cr, "Distance from the source (m)", kLeft + pw / 2, kHeight - 22, 0.5, 0.5);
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

    // The maximum: a red ring and its value.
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

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Draws the plot on the surface; false when the surface or the drawing
// failed.
bool drawOn(cairo_surface_t* surface, const Curve& curve, const std::string& title) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface));
    draw(cr.get(), curve, title);
    cairo_surface_flush(surface);
    return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

void releasePlotResources() {
    cairo_debug_reset_static_data();
    FcFini();
}

bool writePlots(const Curve& curve, const std::string& title, const std::filesystem::path& svg,
                const std::filesystem::path& png) {
    if (std::none_of(curve.points.begin(), curve.points.end(), [](const CurvePoint& p) { return p.distance > 0; }))
        return false;
    {
        // The SVG file is complete once its surface is destroyed.
        const Surface vector(cairo_svg_surface_create(svg.c_str(), kWidth, kHeight));
        if (!drawOn(vector.get(), curve, title)) return false;
    }
    const Surface image(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth), static_cast<int>(kHeight)));
    return drawOn(image.get(), curve, title) &&
           cairo_surface_write_to_png(image.get(), png.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace plumehost
