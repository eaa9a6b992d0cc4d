// Plot drawing. The layout is computed once (axes, legend, where each
// label goes) and drawn by one routine on a small canvas interface with two
// back ends: an SVG writer of our own, which keeps every text a <text>
// element (selectable and searchable; cairo's SVG surface turns text into
// glyph outlines), and cairo for the PNG. Text is measured with cairo for
// both, in the same font. A build without PNG (PLUME_PLOT_PNG 0, the
// WebAssembly one) writes the SVG alone and measures text with a table of
// cairo's widths, which gives the same layout.
#include "host/output/plot.h"

#ifndef PLUME_PLOT_PNG
#define PLUME_PLOT_PNG 1
#endif

#if PLUME_PLOT_PNG
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "host/core/files.h"
#include "host/core/text.h"
#include "host/output/plot_metrics.h"

namespace plumehost {
namespace {

constexpr double kWidth = kPlotWidth, kHeight = kPlotHeight;
constexpr double kLeft = 90, kTop = 60, kBottom = 70;
constexpr double kLegendWidth = 250;  // the legend sits right of the axes
constexpr double kRight = kLegendWidth + 20;
constexpr const char* kFont = "DejaVu Sans";

struct Colour {
    double r, g, b;
};
constexpr Colour kBlack{0, 0, 0}, kGrid{0.8, 0.8, 0.8}, kFine{0.93, 0.93, 0.93}, kRed{0.85, 0.1, 0.1},
    kNote{0.35, 0.35, 0.35};
// Marks other than the maximum: a triangle each, in their own colours.
constexpr Colour kMarkPalette[] = {
    {0.1, 0.1, 0.1}, {0.0, 0.45, 0.25}, {0.45, 0.15, 0.60}, {0.60, 0.35, 0.0}, {0.0, 0.45, 0.55}};
constexpr Colour kPalette[] = {{0.10, 0.30, 0.75}, {0.90, 0.45, 0.05}, {0.15, 0.60, 0.20}, {0.55, 0.25, 0.70},
                               {0.55, 0.35, 0.20}, {0.85, 0.35, 0.65}, {0.40, 0.40, 0.40}, {0.10, 0.65, 0.70}};

struct Pt {
    double x, y;
};

// The drawing primitives both back ends provide.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void polyline(const std::vector<Pt>& p, Colour c, double width, const std::string& cls) = 0;
    virtual void dashed(Pt a, Pt b, Colour c, double width, const std::string& cls) = 0;
    virtual void band(double x, double y, double w, double h, Colour c, double alpha) = 0;
    // `mark`: one of the plot's marks (not the legend's sample).
    virtual void polygon(const std::vector<Pt>& p, Colour c, bool mark = false) = 0;
    virtual void circle(Pt at, double r, Colour c, bool fill, double width, const std::string& cls) = 0;
    virtual void rect(double x, double y, double w, double h, Colour stroke, double width, const std::string& cls) = 0;
    // Text with its left end of the baseline at `at` (rotated: turned a
    // quarter anticlockwise about it).
    virtual void text(const std::string& s, Pt at, double size, Colour c, bool rotated) = 0;
};

#if PLUME_PLOT_PNG
// Text extents in the plot font, from cairo.
class Measure {
public:
    Measure() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr_(cairo_create(surface_)) {
        cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    ~Measure() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;
    // Advance width and the height of capitals above the baseline.
    double width(const std::string& s, double size) {
        cairo_set_font_size(cr_, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr_, s.c_str(), &e);
        return e.x_advance;
    }
    static double ascent(double size) { return size * 0.73; }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};
#else
// Text extents in the plot font, from the table of cairo's widths.
class Measure {
public:
    double width(const std::string& s, double size) { return plotTableWidth(s, size); }
    static double ascent(double size) { return size * 0.73; }
};
#endif

std::string rgb(Colour c) {
    return fmt::format("#{:02x}{:02x}{:02x}", static_cast<int>(std::lround(c.r * 255)),
                       static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
}

std::string coord(double v) { return fmt::format("{:.2f}", v); }

class SvgCanvas : public Canvas {
public:
    SvgCanvas() {
        out_ = fmt::format(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" "
            "font-family=\"{2}, sans-serif\">\n"
            "<rect width=\"{0}\" height=\"{1}\" fill=\"#ffffff\"/>\n",
            kWidth, kHeight, kFont);
    }
    void polyline(const std::vector<Pt>& p, Colour c, double width, const std::string& cls) override {
        std::string pts;
        for (const auto& q : p) pts += (pts.empty() ? "" : " ") + coord(q.x) + "," + coord(q.y);
        out_ += fmt::format(
            "<polyline{} points=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"{}\" "
            "stroke-linejoin=\"round\"/>\n",
            classAttr(cls), pts, rgb(c), width);
    }
    void dashed(Pt a, Pt b, Colour c, double width, const std::string& cls) override {
        out_ += fmt::format(
            "<line{} x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"{}\" stroke-width=\"{}\" "
            "stroke-dasharray=\"6 4\"/>\n",
            classAttr(cls), coord(a.x), coord(a.y), coord(b.x), coord(b.y), rgb(c), width);
    }
    void band(double x, double y, double w, double h, Colour c, double alpha) override {
        out_ += fmt::format(
            "<rect class=\"band\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\" "
            "fill-opacity=\"{}\"/>\n",
            coord(x), coord(y), coord(w), coord(h), rgb(c), alpha);
    }
    void polygon(const std::vector<Pt>& p, Colour c, bool mark) override {
        std::string pts;
        for (const auto& q : p) pts += (pts.empty() ? "" : " ") + coord(q.x) + "," + coord(q.y);
        out_ += fmt::format("<polygon{} points=\"{}\" fill=\"{}\"/>\n", mark ? " class=\"mark\"" : "", pts, rgb(c));
    }
    void circle(Pt at, double r, Colour c, bool fill, double width, const std::string& cls) override {
        if (fill)
            out_ += fmt::format("<circle{} cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"{}\"/>\n", classAttr(cls), coord(at.x),
                                coord(at.y), r, rgb(c));
        else
            out_ += fmt::format(
                "<circle{} cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"{}\"/>\n",
                classAttr(cls), coord(at.x), coord(at.y), r, rgb(c), width);
    }
    void rect(double x, double y, double w, double h, Colour stroke, double width, const std::string& cls) override {
        out_ += fmt::format(
            "<rect{} x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"none\" stroke=\"{}\" "
            "stroke-width=\"{}\"/>\n",
            classAttr(cls), coord(x), coord(y), coord(w), coord(h), rgb(stroke), width);
    }
    void text(const std::string& s, Pt at, double size, Colour c, bool rotated) override {
        out_ += fmt::format("<text x=\"{0}\" y=\"{1}\" font-size=\"{2}\" fill=\"{3}\"{4}>{5}</text>\n", coord(at.x),
                            coord(at.y), size, rgb(c),
                            rotated ? fmt::format(" transform=\"rotate(-90 {} {})\"", coord(at.x), coord(at.y)) : "",
                            xmlEscaped(s));
    }
    std::string finish() { return out_ + "</svg>\n"; }

private:
    static std::string classAttr(const std::string& cls) { return cls.empty() ? "" : " class=\"" + cls + "\""; }
    std::string out_;
};

#if PLUME_PLOT_PNG
class CairoCanvas : public Canvas {
public:
    explicit CairoCanvas(cairo_t* cr) : cr_(cr) {
        cairo_new_path(cr_);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_rectangle(cr_, 0, 0, kWidth, kHeight);
        cairo_fill(cr_);
        cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    }
    void polyline(const std::vector<Pt>& p, Colour c, double width, const std::string&) override {
        if (p.empty()) return;
        set(c);
        cairo_set_line_width(cr_, width);
        cairo_move_to(cr_, p[0].x, p[0].y);
        for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(cr_, p[i].x, p[i].y);
        cairo_stroke(cr_);
    }
    void dashed(Pt a, Pt b, Colour c, double width, const std::string&) override {
        const double dash[] = {6.0, 4.0};
        set(c);
        cairo_set_line_width(cr_, width);
        cairo_set_dash(cr_, dash, 2, 0);
        cairo_move_to(cr_, a.x, a.y);
        cairo_line_to(cr_, b.x, b.y);
        cairo_stroke(cr_);
        cairo_set_dash(cr_, nullptr, 0, 0);
    }
    void band(double x, double y, double w, double h, Colour c, double alpha) override {
        cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
    }
    void polygon(const std::vector<Pt>& p, Colour c, bool) override {
        if (p.empty()) return;
        set(c);
        cairo_move_to(cr_, p[0].x, p[0].y);
        for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(cr_, p[i].x, p[i].y);
        cairo_close_path(cr_);
        cairo_fill(cr_);
    }
    void circle(Pt at, double r, Colour c, bool fill, double width, const std::string&) override {
        set(c);
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, at.x, at.y, r, 0, 2 * M_PI);
        if (fill) {
            cairo_fill(cr_);
        } else {
            cairo_set_line_width(cr_, width);
            cairo_stroke(cr_);
        }
    }
    void rect(double x, double y, double w, double h, Colour stroke, double width, const std::string&) override {
        set(stroke);
        cairo_set_line_width(cr_, width);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_stroke(cr_);
    }
    void text(const std::string& s, Pt at, double size, Colour c, bool rotated) override {
        set(c);
        cairo_set_font_size(cr_, size);
        cairo_save(cr_);
        cairo_translate(cr_, at.x, at.y);
        if (rotated) cairo_rotate(cr_, -M_PI / 2);
        cairo_move_to(cr_, 0, 0);
        cairo_show_text(cr_, s.c_str());
        cairo_restore(cr_);
    }

private:
    void set(Colour c) { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }
    cairo_t* cr_;
};
#endif

// A tick step of 1, 2 or 5 times a power of ten giving about five ticks.
double niceStep(double span) {
    const double raw = span / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool inside(const Box& o) const { return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1; }
};

// True when the segment a-b passes through the inside of `b` (clipped by
// Liang and Barsky's method; touching an edge does not count).
bool crosses(Pt a, Pt c, const Box& b) {
    double t0 = 0, t1 = 1;
    const double dx = c.x - a.x, dy = c.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - b.x0, b.x1 - a.x, a.y - b.y0, b.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] <= 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 >= t1) return false;
    }
    return true;
}

// What every text must keep clear of: the other texts, the points and
// marks, and the drawn lines (curves, limits and levels, answers,
// leaders). Grid lines and shading lie under text and do not count.
struct Taken {
    std::vector<Box> texts, markers;
    std::vector<std::pair<Pt, Pt>> segments;
    void line(const std::vector<Pt>& p) {
        for (std::size_t i = 0; i + 1 < p.size(); ++i) segments.push_back({p[i], p[i + 1]});
    }
    bool freeOf(const Box& b, const Box* skipMarker = nullptr) const {
        for (const auto& t : texts)
            if (b.overlaps(t)) return false;
        for (const auto& m : markers)
            if (&m != skipMarker && b.overlaps(m)) return false;
        for (const auto& s : segments)
            if (crosses(s.first, s.second, b)) return false;
        return true;
    }
    // A leader from a point to its label may cross lines, not texts or
    // other marks.
    bool leaderFree(Pt a, Pt c, const Box& own, std::size_t ownMarker) const {
        for (const auto& t : texts)
            if (crosses(a, c, t)) return false;
        for (std::size_t i = 0; i < markers.size(); ++i) {
            const Box& m = markers[i];
            const bool atStart = a.x >= m.x0 && a.x <= m.x1 && a.y >= m.y0 && a.y <= m.y1;
            if (i != ownMarker && !atStart && crosses(a, c, m)) return false;
        }
        return !crosses(a, c, {own.x0 + 0.5, own.y0 + 0.5, own.x1 - 0.5, own.y1 - 0.5});
    }
};

// A power of ten as "10" with the exponent in superscript digits: 10⁶,
// 10⁻⁴.
std::string powerOfTen(int e) {
    static const char* const digits[10] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                           "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string out = "10";
    if (e < 0) out += "\u207B";
    for (char c : std::to_string(std::abs(e))) out += digits[c - '0'];
    return out;
}

// A plain curve (no series) as one series with its maximum ringed.
Curve withSeries(const Curve& curve) {
    if (!curve.series.empty() || curve.points.empty()) return curve;
    Curve c = curve;
    PlotSeries s;
    s.points = curve.points;
    c.series.push_back(s);
    if (curve.maximum) c.marks.push_back({curve.maximumLabel, *curve.maximum, true, ""});
    return c;
}

// Above and below the baseline, as a share of the font size: the ink of
// DejaVu Sans (ascenders, superscripts, descenders and "µ") lies within.
constexpr double kAbove = 0.84, kBelow = 0.26;

constexpr Colour kLevel{0.8, 0.1, 0.1}, kAnswer{0.1, 0.55, 0.2}, kBandText{0.6, 0.35, 0.0};

// The axes of a plot: what they span, whether each is logarithmic, and the
// place of a value on the canvas.
struct Axes {
    bool logX = false, logY = false;
    // x: whole decades (logarithmic) or nice steps of `xstep` (linear).
    double dlo = 0, dhi = 0, xstep = 1;
    // y: a linear axis from 0 to `ytop` in steps of `step`; a logarithmic
    // one over the decades `ylo` to `yhiLog`, nothing below `yfloor`.
    double step = 0, ytop = 1, ylo = 0, yhiLog = 1, yfloor = 0;
    double pw = kWidth - kLeft - kRight, ph = kHeight - kTop - kBottom;

    double X(double d) const {
        return logX ? kLeft + (std::log10(d) - dlo) / (dhi - dlo) * pw : kLeft + (d - dlo) / (dhi - dlo) * pw;
    }
    double Y(double c) const {
        if (!logY) return kTop + ph - c / ytop * ph;
        const double l = c > 0 ? std::log10(c) : ylo;
        return kTop + ph - (std::max(l, ylo) - ylo) / (yhiLog - ylo) * ph;
    }
    // A value the concentration axis can show.
    bool shown(double c) const { return std::isfinite(c) && (!logY || c >= yfloor); }
    double xfrom() const { return logX ? std::pow(10.0, dlo) : dlo; }
    double xto() const { return logX ? std::pow(10.0, dhi) : dhi; }
};

// The axes that hold every point, mark and level the plot can show.
Axes axesOf(const Curve& curve, const PlotMarks& marks) {
    Axes a;
    a.logX = marks.logX;
    const bool logX = a.logX;
    double xlo = INFINITY, xhi = -INFINITY, yhi = 0, ypos = INFINITY;
    auto include = [&](const CurvePoint& p) {
        if ((logX && !(p.distance > 0)) || !std::isfinite(p.distance) || !std::isfinite(p.concentration)) return;
        xlo = std::min(xlo, p.distance);
        xhi = std::max(xhi, p.distance);
        yhi = std::max(yhi, p.concentration);
        if (p.concentration > 0) ypos = std::min(ypos, p.concentration);
    };
    for (const auto& s : curve.series)
        for (const auto& p : s.points) include(p);
    for (const auto& m : curve.marks) include(m.at);
    for (const auto& l : marks.levels)
        if (std::isfinite(l.value)) yhi = std::max(yhi, l.value), ypos = l.value > 0 ? std::min(ypos, l.value) : ypos;
    if (!std::isfinite(xlo)) xlo = xhi = 1;
    // Values over more than two decades are read on a logarithmic axis,
    // where a level far below the peak stays apart from the baseline.
    a.logY = marks.logY || (yhi > 0 && std::isfinite(ypos) && yhi / ypos > 100);
    // A logarithmic axis spans whole decades; a linear one nice steps.
    if (logX) {
        a.dlo = std::floor(std::log10(xlo)), a.dhi = std::max(a.dlo + 1, std::ceil(std::log10(xhi)));
    } else {
        a.xstep = niceStep(std::max(xhi - xlo, 1e-9));
        a.dlo = std::floor(xlo / a.xstep) * a.xstep,
        a.dhi = std::max(a.dlo + a.xstep, std::ceil(xhi / a.xstep) * a.xstep);
    }
    // Head room above the highest value for its label.
    a.step = yhi > 0 ? niceStep(yhi * 1.15) : 0.2;
    a.ytop = yhi > 0 ? std::ceil(yhi * 1.15 / a.step) * a.step : 1.0;
    // A logarithmic concentration axis spans the decades of the positive
    // values and of the levels, with half a decade of head room, and at
    // most twelve decades below its top (smaller values are not drawn).
    if (a.logY) {
        const double lo = std::isfinite(ypos) ? ypos : 1.0, hi = yhi > 0 ? yhi : 1.0;
        a.yhiLog = std::ceil(std::log10(hi) + 0.3);
        a.ylo = std::max(std::floor(std::log10(lo)), a.yhiLog - 12);
        a.yhiLog = std::max(a.ylo + 1, a.yhiLog);
    }
    a.yfloor = a.logY ? std::pow(10.0, a.ylo) : 0.0;
    return a;
}

// The canvas with the text measure and what the drawn things take up.
struct Painter {
    Canvas& cv;
    Measure& measure;
    Taken taken;

    // The box of a text with its left end of the baseline at (x, y).
    Box boxOf(const std::string& s, double x, double y, double size) {
        return Box{x, y - kAbove * size, x + measure.width(s, size), y + kBelow * size};
    }
    // Text placed by its anchor: alignX 0 left, 0.5 centre, 1 right;
    // alignY 0 top, 0.5 middle, 1 baseline.
    void textAt(const std::string& s, double x, double y, double size, double alignX, double alignY,
                Colour c = kBlack) {
        const double w = measure.width(s, size), a = Measure::ascent(size);
        const Pt at{x - w * alignX, y + a * (1 - alignY)};
        cv.text(s, at, size, c, false);
        taken.texts.push_back(boxOf(s, at.x, at.y, size));
    }
};

// The bands under everything else, translucent so that nested bands show
// as deeper shades.
void drawBands(Painter& p, const Axes& a, const PlotMarks& marks) {
    const double xfrom = a.xfrom(), xto = a.xto();
    for (const auto& b : marks.bands) {
        const double from = std::max(b.from, xfrom), to = std::min(b.to, xto);
        if (to > from) p.cv.band(a.X(from), kTop, a.X(to) - a.X(from), a.ph, {1.0, 0.6, 0.1}, 0.18);
    }
}

// The distance axis: its grid lines and tick labels.
void drawDistanceGrid(Painter& p, const Axes& a) {
    for (double d = a.dlo; a.logX && d < a.dhi; ++d)
        for (int m = 2; m <= 9; ++m) {
            const double x = a.X(m * std::pow(10.0, d));
            p.cv.polyline({{x, kTop}, {x, kTop + a.ph}}, kFine, 1, "");
        }
    for (double d = a.dlo; d <= a.dhi + a.xstep * 1e-6; d += a.logX ? 1.0 : a.xstep) {
        const double v = a.logX ? std::pow(10.0, d) : std::round(d / a.xstep) * a.xstep;
        const double x = a.X(v);
        p.cv.polyline({{x, kTop}, {x, kTop + a.ph}}, kGrid, 1, "");
        p.textAt(plotNumber(v), x, kTop + a.ph + 8, 12, 0.5, 0);
    }
}

// The concentration axis: its grid lines and tick labels. Returns the
// power of ten the labels are written in (0: none).
int drawConcentrationGrid(Painter& p, const Axes& a) {
    // Large or small concentrations are labelled in a power of ten that the
    // axis title names, so that every tick reads alike.
    const int power = !a.logY && (a.ytop >= 1e6 || a.ytop < 1e-2) ? static_cast<int>(std::floor(std::log10(a.ytop)))
                                                                  : 0;
    const double scale = std::pow(10.0, power);
    // Decades labelled: every one, or every second or third when there are
    // many, so that the labels stay apart.
    const int every = a.yhiLog - a.ylo > 8 ? 2 : 1;
    // Beyond 10⁵ or below 10⁻³ the decades are written as powers of ten,
    // all of them, so that they fit left of the axis and read alike.
    const bool powers = a.yhiLog > 5 || a.ylo < -3;
    const double pw = a.pw;
    for (double e = a.ylo; a.logY && e <= a.yhiLog; ++e) {
        for (int m = 2; m <= 9 && e < a.yhiLog; ++m)
            p.cv.polyline({{kLeft, a.Y(m * std::pow(10.0, e))}, {kLeft + pw, a.Y(m * std::pow(10.0, e))}}, kFine, 1,
                          "");
        p.cv.polyline({{kLeft, a.Y(std::pow(10.0, e))}, {kLeft + pw, a.Y(std::pow(10.0, e))}}, kGrid, 1, "");
        if (static_cast<long>(e - a.ylo) % every == 0)
            p.textAt(powers ? powerOfTen(static_cast<int>(e)) : plotNumber(std::pow(10.0, e)), kLeft - 8,
                     a.Y(std::pow(10.0, e)), 12, 1, 0.5);
    }
    for (int k = 0; !a.logY && k * a.step <= a.ytop * 1.0000001; ++k) {
        const double c = k * a.step, y = a.Y(c);
        p.cv.polyline({{kLeft, y}, {kLeft + pw, y}}, kGrid, 1, "");
        p.textAt(plotNumber(c / scale), kLeft - 8, y, 12, 1, 0.5);
    }
    return power;
}

// The frame of the axes, the axis titles and the plot's title.
void drawTitles(Painter& p, const Axes& a, const PlotMarks& marks, const std::string& title, int power) {
    const double pw = a.pw, ph = a.ph;
    p.cv.rect(kLeft, kTop, pw, ph, kBlack, 1, "plot-area");

    p.textAt(marks.xLabel, kLeft + pw / 2, kHeight - 30, 14, 0.5, 0.5);
    const std::string unit = power == 0 ? std::string("\xC2\xB5g/m\xC2\xB3")
                                        : fmt::format("10^{} \xC2\xB5g/m\xC2\xB3", power);
    const std::string ytitle = marks.yLabel.empty() ? "Concentration (" + unit + ")" : marks.yLabel;
    const double tw = p.measure.width(ytitle, 14);
    p.cv.text(ytitle, {28, kTop + ph / 2 + tw / 2}, 14, kBlack, true);
    p.taken.texts.push_back({28 - kAbove * 14, kTop + ph / 2 - tw / 2, 28 + kBelow * 14, kTop + ph / 2 + tw / 2});
    p.textAt(title, kWidth / 2, 20, 16, 0.5, 0);
}

struct LegendEntry {
    std::string label;
    Colour colour;
    bool line, emphasised, ring, triangle;
};

// The series: lines (each pass its own, broken where a value cannot be
// shown) and markers; their legend entries are added to `legend`.
void drawSeries(Painter& p, const Axes& a, const Curve& curve, std::vector<LegendEntry>& legend) {
    for (std::size_t i = 0; i < curve.series.size(); ++i) {
        const PlotSeries& s = curve.series[i];
        const Colour c = kPalette[i % std::size(kPalette)];
        std::vector<std::vector<Pt>> runs(1);
        for (const auto& q : s.points) {
            if (!(q.distance > 0) && a.logX) continue;
            if (!a.shown(q.concentration)) {
                if (!runs.back().empty()) runs.emplace_back();
                continue;
            }
            runs.back().push_back({a.X(q.distance), a.Y(q.concentration)});
        }
        if (runs.back().empty()) runs.pop_back();
        if (runs.empty()) continue;
        const double width = s.emphasised ? 3.5 : 1.8;
        for (const auto& pts : runs) {
            if (s.line && pts.size() > 1) p.cv.polyline(pts, c, width, "series");
            for (const auto& q : pts) {
                const double r = s.line ? (s.emphasised ? 3.5 : 2.5) : 4.5;
                if (s.line) p.cv.circle(q, r, c, true, 0, "point");
                else p.cv.polygon({{q.x - 4.5, q.y}, {q.x, q.y - 4.5}, {q.x + 4.5, q.y}, {q.x, q.y + 4.5}}, c);
                p.taken.markers.push_back({q.x - r, q.y - r, q.x + r, q.y + r});
            }
            if (s.line) p.taken.line(pts);
        }
        if (!s.label.empty()) legend.push_back({s.label, c, s.line, s.emphasised, false, false});
    }
}

// Levels and answers: dashed lines (their labels come later).
void drawLevelLines(Painter& p, const Axes& a, const PlotMarks& marks) {
    const double xfrom = a.xfrom(), xto = a.xto();
    for (const auto& l : marks.levels) {
        if (!a.shown(l.value)) continue;
        const double y = a.Y(l.value);
        p.cv.dashed({kLeft, y}, {kLeft + a.pw, y}, kLevel, 1.5, "level");
        p.taken.line({{kLeft, y}, {kLeft + a.pw, y}});
    }
    for (const auto& v : marks.verticals) {
        if (v.value < xfrom || v.value > xto || (a.logX && !(v.value > 0))) continue;
        const double x = a.X(v.value);
        p.cv.dashed({x, kTop}, {x, kTop + a.ph}, kAnswer, 1.5, "answer");
        p.taken.line({{x, kTop}, {x, kTop + a.ph}});
    }
}

// How each of the curve's marks was drawn: its colour and its marker's
// index in the painter's markers.
struct DrawnMarks {
    std::vector<Colour> colour;
    std::vector<std::size_t> index;
};

// The marks: the maximum ringed, the others a triangle each in their own
// colour; their legend entries are added to `legend`.
DrawnMarks drawMarks(Painter& p, const Axes& a, const Curve& curve, std::vector<LegendEntry>& legend) {
    DrawnMarks drawn{std::vector<Colour>(curve.marks.size(), kRed), std::vector<std::size_t>(curve.marks.size(), 0)};
    std::size_t others = 0;
    for (std::size_t i = 0; i < curve.marks.size(); ++i) {
        const PlotMark& m = curve.marks[i];
        if (!(m.at.distance > 0) || !a.shown(m.at.concentration)) continue;
        const Pt q{a.X(m.at.distance), a.Y(m.at.concentration)};
        drawn.index[i] = p.taken.markers.size();
        if (m.ring) {
            p.cv.circle(q, 7, kRed, false, 2.2, "maximum");
            p.taken.markers.push_back({q.x - 8, q.y - 8, q.x + 8, q.y + 8});
        } else {
            drawn.colour[i] = kMarkPalette[others++ % std::size(kMarkPalette)];
            p.cv.polygon({{q.x, q.y - 6}, {q.x - 5.5, q.y + 4}, {q.x + 5.5, q.y + 4}}, drawn.colour[i], true);
            p.taken.markers.push_back({q.x - 6, q.y - 7, q.x + 6, q.y + 5});
        }
        legend.push_back({m.label, drawn.colour[i], false, false, m.ring, !m.ring});
    }
    return drawn;
}

// The legend, right of the axes. Returns the height below its last entry.
double drawLegend(Painter& p, const Axes& a, const std::vector<LegendEntry>& legend) {
    double ly = kTop + 4;
    const double lx = kLeft + a.pw + 18;
    for (const auto& e : legend) {
        const double cy = ly + 7;
        if (e.line) {
            p.cv.polyline({{lx, cy}, {lx + 26, cy}}, e.colour, e.emphasised ? 3.5 : 1.8, "");
            p.cv.circle({lx + 13, cy}, e.emphasised ? 3.5 : 2.5, e.colour, true, 0, "");
        } else if (e.ring) {
            p.cv.circle({lx + 13, cy}, 6, e.colour, false, 2, "");
        } else if (e.triangle) {
            p.cv.polygon({{lx + 13, cy - 6}, {lx + 7.5, cy + 4}, {lx + 18.5, cy + 4}}, e.colour);
        } else {
            p.cv.polygon({{lx + 8.5, cy}, {lx + 13, cy - 4.5}, {lx + 17.5, cy}, {lx + 13, cy + 4.5}}, e.colour);
        }
        // Long entries are cut to the legend's width, whole characters.
        std::string label = e.label;
        if (p.measure.width(label, 11) > kLegendWidth - 40) {
            std::string base = label;
            do {
                while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
                if (!base.empty()) base.pop_back();
                label = base + "\xE2\x80\xA6";
            } while (!base.empty() && p.measure.width(label, 11) > kLegendWidth - 40);
        }
        p.textAt(label, lx + 32, cy, 11, 0, 0.5);
        ly += 20;
    }
    return ly;
}

// ---- the labels. Each goes to the first of its candidate places that
// covers no text, mark or drawn line; a label with no such place in the
// axes is written in the column below the legend, which holds nothing
// else.

// A label of one or more lines, each with its size and colour.
struct Label {
    std::vector<std::string> lines;
    std::vector<double> sizes;
    std::vector<Colour> colours;
    double w = 0, h = 0;
};

Label makeLabel(Measure& measure, std::vector<std::string> lines, std::vector<double> sizes,
                std::vector<Colour> colours) {
    Label l{std::move(lines), std::move(sizes), std::move(colours)};
    for (std::size_t k = 0; k < l.lines.size(); ++k) l.w = std::max(l.w, measure.width(l.lines[k], l.sizes[k]));
    for (double s : l.sizes) l.h += s * (kAbove + kBelow) + 2;
    l.h -= 2;
    return l;
}

void drawLabel(Painter& p, const Label& l, const Box& b) {
    double y = b.y0;
    for (std::size_t k = 0; k < l.lines.size(); ++k) {
        y += l.sizes[k] * kAbove;
        p.cv.text(l.lines[k], {b.x0, y}, l.sizes[k], l.colours[k], false);
        y += l.sizes[k] * kBelow + 2;
    }
    p.taken.texts.push_back(b);
}

// The column below the legend, where labels with no place in the axes go.
struct LabelColumn {
    double x, y;
    double right = kWidth - 4;
};

// A label written in the column: shrunk to the column's width, then folded
// at blanks.
void drawInColumn(Painter& p, LabelColumn& column, const Label& l) {
    std::vector<std::string> lines;
    std::vector<double> sizes;
    std::vector<Colour> colours;
    for (std::size_t k = 0; k < l.lines.size(); ++k) {
        double size = std::min(l.sizes[k], 11.0);
        const double room = column.right - column.x;
        std::string rest = l.lines[k];
        while (!rest.empty()) {
            std::string line = rest;
            // After the label's name when that fits, else at the last
            // blank that does.
            const auto colon = rest.find(": ");
            if (p.measure.width(line, size) > room && colon != std::string::npos &&
                p.measure.width(rest.substr(0, colon + 1), size) <= room)
                line = rest.substr(0, colon + 1);
            while (p.measure.width(line, size) > room) {
                const auto cut = line.rfind(' ');
                if (cut == std::string::npos || cut == 0) break;
                line = line.substr(0, cut);
            }
            while (p.measure.width(line, size) > room && size > 6) size -= 0.5;
            lines.push_back(line);
            sizes.push_back(size);
            colours.push_back(l.colours[k]);
            rest = line.size() < rest.size() ? rest.substr(line.size() + 1) : "";
        }
    }
    Label c = makeLabel(p.measure, lines, sizes, colours);
    const Box b{column.x, column.y, column.x + c.w, column.y + c.h};
    drawLabel(p, c, b);
    column.y = b.y1 + 6;
}

// The preferred top-left corners, then corners over the axes on a grid of
// 8 px, nearest to `to` first.
std::vector<Pt> withGrid(const Axes& a, std::vector<Pt> preferred, const Label& l, Pt to) {
    std::vector<Pt> grid;
    for (double y = kTop + 2; y + l.h <= kTop + a.ph - 2; y += 8)
        for (double x = kLeft + 2; x + l.w <= kLeft + a.pw - 2; x += 8) grid.push_back({x, y});
    auto dist = [&](Pt c) {
        const double cx = std::clamp(to.x, c.x, c.x + l.w), cy = std::clamp(to.y, c.y, c.y + l.h);
        return std::hypot(cx - to.x, cy - to.y);
    };
    std::stable_sort(grid.begin(), grid.end(), [&](Pt x, Pt y) { return dist(x) < dist(y); });
    preferred.insert(preferred.end(), grid.begin(), grid.end());
    return preferred;
}

// One label to place: its text, the corners it may take in order of
// preference and, for a mark's label, the point a leader goes to when the
// label is away from it.
struct Job {
    Label label;
    std::vector<Pt> corners;
    std::optional<Pt> point;
    std::size_t marker = 0;
    // Forms tried before label and corners: a level's label on its line,
    // then shorter ones there.
    struct Form {
        Label label;
        std::vector<Pt> corners;
    };
    std::vector<Form> before;
};

// The marks' labels: each as near its point as the rest allows.
void markJobs(Painter& p, const Axes& a, const Curve& curve, const DrawnMarks& drawn, std::vector<Job>& jobs) {
    for (std::size_t i = 0; i < curve.marks.size(); ++i) {
        const PlotMark& m = curve.marks[i];
        if (!(m.at.distance > 0) || !a.shown(m.at.concentration)) continue;
        const Pt q{a.X(m.at.distance), a.Y(m.at.concentration)};
        const Colour c = m.ring ? kRed : drawn.colour[i];
        const std::string line1 = fmt::format("{}: {} \xC2\xB5g/m\xC2\xB3 at {} m", m.label,
                                              plotNumber(m.at.concentration), plotNumber(m.at.distance));
        Label l = m.note.empty() ? makeLabel(p.measure, {line1}, {12}, {c})
                                 : makeLabel(p.measure, {line1, m.note}, {12, 11}, {c, kNote});
        std::vector<Pt> near;
        for (double dx : {12.0, -12.0 - l.w}) near.push_back({q.x + dx, q.y - l.h / 2});
        for (double dy : {-12.0, 12.0, -34.0, 34.0})
            for (double dx : {12.0, -12.0 - l.w, -l.w / 2})
                near.push_back({q.x + dx, dy < 0 ? q.y + dy - l.h : q.y + dy});
        std::vector<Pt> corners = withGrid(a, near, l, q);
        jobs.push_back({std::move(l), std::move(corners), q, drawn.index[i], {}});
    }
}

// The levels' labels, above or below their line from its right end
// leftwards; the answers' beside their line from the top down; the shaded
// reaches' inside their band from the foot of the axes up.
void lineJobs(Painter& p, const Axes& a, const PlotMarks& marks, std::vector<Job>& jobs) {
    const double xfrom = a.xfrom(), xto = a.xto();
    for (const auto& lv : marks.levels) {
        if (!a.shown(lv.value) || lv.label.empty()) continue;
        const double y = a.Y(lv.value);
        auto along = [&](const Label& l) {
            std::vector<Pt> corners;
            for (double x = kLeft + a.pw - 6 - l.w; x >= kLeft + 4; x -= 6) {
                corners.push_back({x, y - 3 - l.h});
                corners.push_back({x, y + 3});
            }
            return corners;
        };
        // The whole label on its line; else the brief one there (the
        // legend then names the lines), at two sizes; else the whole one
        // wherever is nearest.
        Label l = makeLabel(p.measure, {lv.label}, {12}, {kLevel});
        std::vector<Job::Form> before{{l, along(l)}};
        if (!lv.brief.empty() && !marks.levelsName.empty())
            for (double size : {12.0, 10.0}) {
                Label b = makeLabel(p.measure, {lv.brief}, {size}, {kLevel});
                before.push_back({b, along(b)});
            }
        std::vector<Pt> corners = withGrid(a, {}, l, {kLeft + a.pw, y});
        jobs.push_back({std::move(l), std::move(corners), std::nullopt, 0, std::move(before)});
    }
    for (const auto& v : marks.verticals) {
        if (v.value < xfrom || v.value > xto || (a.logX && !(v.value > 0)) || v.label.empty()) continue;
        const double x = a.X(v.value);
        Label l = makeLabel(p.measure, {v.label}, {12}, {kAnswer});
        std::vector<Pt> corners;
        for (double y = kTop + 6; y + l.h <= kTop + a.ph - 4; y += 12) {
            corners.push_back({x + 6, y});
            corners.push_back({x - 6 - l.w, y});
        }
        jobs.push_back({std::move(l), std::move(corners), std::nullopt, 0, {}});
    }
    for (const auto& bd : marks.bands) {
        if (bd.label.empty()) continue;
        Label l = makeLabel(p.measure, {bd.label}, {12}, {kBandText});
        const double from = a.X(std::max(bd.from, xfrom)), to = a.X(std::min(bd.to, xto));
        std::vector<Pt> corners;
        for (double y = kTop + a.ph - 6 - l.h; y >= kTop + 4; y -= 8)
            for (double x = from + 6; x + l.w <= std::max(to - 4, from + 6 + l.w); x += 24) corners.push_back({x, y});
        corners = withGrid(a, corners, l, {from, kTop + a.ph});
        jobs.push_back({std::move(l), std::move(corners), std::nullopt, 0, {}});
    }
}

struct Placed {
    std::optional<Box> box;
    bool leader = false;
    std::size_t form = 0;  // of the job's `before`; its size: the label itself

    const Label& label(const Job& job) const { return form < job.before.size() ? job.before[form].label : job.label; }
};

// The jobs placed in `order`, each at its first free corner inside
// `inner`; the number that found none.
std::size_t layout(const Taken& taken, const std::vector<Job>& jobs, const Box& inner,
                   const std::vector<std::size_t>& order, std::vector<Placed>& out) {
    Taken t = taken;
    out.assign(jobs.size(), {});
    std::size_t failed = 0;
    for (std::size_t j : order) {
        const Job& job = jobs[j];
        for (std::size_t f = 0; f < job.before.size() && !out[j].box; ++f)
            for (const auto& corner : job.before[f].corners) {
                const Label& l = job.before[f].label;
                const Box b{corner.x, corner.y, corner.x + l.w, corner.y + l.h};
                if (!b.inside(inner) || !t.freeOf(b)) continue;
                out[j] = {b, false, f};
                t.texts.push_back(b);
                break;
            }
        if (out[j].box) continue;
        for (const auto& corner : job.corners) {
            const Box b{corner.x, corner.y, corner.x + job.label.w, corner.y + job.label.h};
            if (!b.inside(inner) || !t.freeOf(b)) continue;
            bool leader = false;
            Pt end{};
            if (job.point) {
                const Pt q = *job.point;
                end = {std::clamp(q.x, b.x0, b.x1), std::clamp(q.y, b.y0, b.y1)};
                leader = std::hypot(end.x - q.x, end.y - q.y) > 16;
                if (leader && !t.leaderFree(q, end, b, job.marker)) continue;
            }
            out[j] = {b, leader, job.before.size()};
            t.texts.push_back(b);
            if (leader) t.line({*job.point, end});
            break;
        }
        if (!out[j].box) ++failed;
    }
    return failed;
}

// Placed in order, each at its first free corner; when some find none,
// the first of them is tried first, as long as that leaves fewer without
// a place. Those still without one go to the column.
void placeLabels(Painter& p, const Axes& a, const PlotMarks& marks, const std::vector<Job>& jobs, LabelColumn column) {
    const Box inner{kLeft + 1, kTop + 1, kLeft + a.pw - 1, kTop + a.ph - 1};
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::vector<Placed> best;
    std::size_t bestFailed = layout(p.taken, jobs, inner, order, best);
    for (std::size_t attempt = 0; bestFailed > 0 && attempt < jobs.size(); ++attempt) {
        std::size_t first = 0;
        while (first < jobs.size() && best[order[first]].box) ++first;
        if (first == 0 || first == jobs.size()) break;
        std::vector<std::size_t> next = order;
        std::rotate(next.begin(), next.begin() + static_cast<long>(first), next.begin() + static_cast<long>(first) + 1);
        std::vector<Placed> tried;
        const std::size_t failed = layout(p.taken, jobs, inner, next, tried);
        if (failed >= bestFailed) break;
        order = next, best = tried, bestFailed = failed;
    }
    // A level labelled by its value alone: the legend names the lines.
    bool brief = false;
    for (std::size_t j = 0; j < jobs.size(); ++j)
        brief = brief || (best[j].box && best[j].form > 0 && best[j].form < jobs[j].before.size());
    if (brief) {
        const double cy = column.y - 12 + 7;
        p.cv.dashed({column.x, cy}, {column.x + 26, cy}, kLevel, 1.5, "");
        p.textAt(marks.levelsName, column.x + 32, cy, 11, 0, 0.5);
        column.y += 20;
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!best[j].box) {
            drawInColumn(p, column, jobs[j].label);
            continue;
        }
        const Box& b = *best[j].box;
        drawLabel(p, best[j].label(jobs[j]), b);
        if (best[j].leader) {
            const Pt q = *jobs[j].point;
            const Pt end{std::clamp(q.x, b.x0, b.x1), std::clamp(q.y, b.y0, b.y1)};
            p.cv.polyline({q, end}, kNote, 0.8, "leader");
            p.taken.line({q, end});
        }
    }
}

void draw(Canvas& cv, Measure& measure, const Curve& plain, const std::string& title, const PlotMarks& marks) {
    const Curve curve = withSeries(plain);
    const Axes axes = axesOf(curve, marks);
    Painter p{cv, measure, {}};
    drawBands(p, axes, marks);
    drawDistanceGrid(p, axes);
    const int power = drawConcentrationGrid(p, axes);
    drawTitles(p, axes, marks, title, power);
    std::vector<LegendEntry> legend;
    drawSeries(p, axes, curve, legend);
    drawLevelLines(p, axes, marks);
    const DrawnMarks drawn = drawMarks(p, axes, curve, legend);
    const double legendBottom = drawLegend(p, axes, legend);
    std::vector<Job> jobs;
    markJobs(p, axes, curve, drawn, jobs);
    lineJobs(p, axes, marks, jobs);
    placeLabels(p, axes, marks, jobs, {kLeft + axes.pw + 18, legendBottom + 12});
}

bool drawable(const Curve& plain) {
    const Curve curve = withSeries(plain);
    for (const auto& s : curve.series)
        for (const auto& p : s.points)
            if (p.distance > 0 && std::isfinite(p.concentration)) return true;
    for (const auto& m : curve.marks)
        if (m.at.distance > 0 && std::isfinite(m.at.concentration)) return true;
    return false;
}

}  // namespace

std::string plotNumber(double v) {
    if (v == 0) return "0";
    const double a = std::fabs(v);
    if (a < 1e-3 || a >= 1e15) return fmt::format("{:.4g}", v);
    // Four significant digits, no exponent, trailing zeros of a fraction dropped.
    const int digits = static_cast<int>(std::floor(std::log10(a))) + 1;
    int decimals = std::max(0, 4 - digits);
    double r = v;
    if (digits > 4) {
        const double unit = std::pow(10.0, digits - 4);
        r = std::round(v / unit) * unit;
        decimals = 0;
    }
    std::string s = fmt::format("{:.{}f}", r, decimals);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // Thousands grouped by a space from 10 000 on (1690 stays as it is).
    const bool negative = s[0] == '-';
    std::string whole = s.substr(negative ? 1 : 0, s.find('.') == std::string::npos ? std::string::npos
                                                                                    : s.find('.') - (negative ? 1 : 0));
    const std::string rest = s.find('.') == std::string::npos ? "" : s.substr(s.find('.'));
    if (whole.size() > 4) {
        std::string g;
        for (std::size_t k = 0; k < whole.size(); ++k) {
            if (k > 0 && (whole.size() - k) % 3 == 0) g += ' ';
            g += whole[k];
        }
        whole = g;
    }
    return (negative ? "-" : "") + whole + rest;
}

bool plotsDrawPng() { return PLUME_PLOT_PNG; }

#if PLUME_PLOT_PNG
void releasePlotResources() {
    cairo_debug_reset_static_data();
    FcFini();
}
#else
void releasePlotResources() {}
#endif

std::string plotSvg(const Curve& curve, const std::string& title, const PlotMarks& marks) {
    Measure measure;
    SvgCanvas svg;
    draw(svg, measure, curve, title, marks);
    return svg.finish();
}

#if PLUME_PLOT_PNG
void drawPlot(cairo_t* cr, const Curve& curve, const std::string& title, const PlotMarks& marks) {
    if (!drawable(curve)) return;
    Measure measure;
    CairoCanvas canvas(cr);
    draw(canvas, measure, curve, title, marks);
}

std::string plotPng(const Curve& curve, const std::string& title, const PlotMarks& marks) {
    if (!drawable(curve)) return {};
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth),
                                                        static_cast<int>(kHeight));
    std::string out;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(image);
        drawPlot(cr, curve, title, marks);
        cairo_surface_flush(image);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        auto sink = [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        if (!ok || cairo_surface_write_to_png_stream(image, sink, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    }
    cairo_surface_destroy(image);
    return out;
}
#endif

bool writePlots(const Curve& curve, const std::string& title, const std::filesystem::path& svg,
                const std::filesystem::path& png, const PlotMarks& marks) {
    if (!drawable(curve)) return false;
    writeFile(svg, plotSvg(curve, title, marks));
#if PLUME_PLOT_PNG
    const std::string bytes = plotPng(curve, title, marks);
    if (bytes.empty()) throw std::runtime_error("cannot write " + png.string() + ": the plot cannot be drawn");
    // Beside its final name, then renamed over it, as the model's files of
    // a run.
    writeRunFile(png, bytes);
#else
    (void)png;
#endif
    return true;
}

}  // namespace plumehost
